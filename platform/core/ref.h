#pragma once
// References that survive their target: once the object or component is destroyed, the
// reference compares equal to absent and Get() answers null. Nothing here can dangle.
#include <cstddef>
#include <stdexcept>
#include <string>
#include <type_traits>

#include "platform/core/handle.h"

namespace ak {

class SceneObject;
class Component;

// Thrown when code reaches through an absent reference; the hook or sequence that did it
// is ended and logged, the frame goes on.
class AbsentReference : public std::logic_error {
 public:
  using std::logic_error::logic_error;
};

namespace detail {
// The tables of the engine that is current, null when there is none: a reference is checked
// on every use, so the check is a few loads here rather than a call.
struct RefTables {
  const SlotTable<SceneObject, true>* objects = nullptr;
  const SlotTable<Component, false>* components = nullptr;
};
inline RefTables refTables;
}  // namespace detail

inline SceneObject* ResolveObject(Id id) {
  const auto* objects = detail::refTables.objects;
  return objects ? objects->Get(id) : nullptr;
}
inline Component* ResolveComponent(Id id) {
  const auto* components = detail::refTables.components;
  return components ? components->Get(id) : nullptr;
}

class ObjectRef {
 public:
  ObjectRef() = default;
  ObjectRef(std::nullptr_t) {}
  explicit ObjectRef(Id id) : id_(id) {}

  SceneObject* Get() const { return ResolveObject(id_); }
  explicit operator bool() const { return Get() != nullptr; }
  SceneObject* operator->() const { return Checked(); }
  SceneObject& operator*() const { return *Checked(); }
  Id id() const { return id_; }

  friend bool operator==(const ObjectRef& a, std::nullptr_t) { return !a; }
  friend bool operator==(const ObjectRef& a, const ObjectRef& b) { return a.Get() == b.Get(); }

 private:
  SceneObject* Checked() const {
    SceneObject* p = Get();
    if (!p) throw AbsentReference("reference to a destroyed or absent scene object");
    return p;
  }
  Id id_;
};

template <class T>
class Ref {
 public:
  Ref() = default;
  Ref(std::nullptr_t) {}
  explicit Ref(T* component);
  template <class U, class = std::enable_if_t<std::is_convertible_v<U*, T*>>>
  Ref(const Ref<U>& other) : id_(other.id()) {}

  T* Get() const {
    Component* c = ResolveComponent(id_);
    return c ? static_cast<T*>(c) : nullptr;
  }
  explicit operator bool() const { return Get() != nullptr; }
  T* operator->() const { return Checked(); }
  T& operator*() const { return *Checked(); }
  Id id() const { return id_; }

  friend bool operator==(const Ref& a, std::nullptr_t) { return !a; }
  template <class U>
  friend bool operator==(const Ref& a, const Ref<U>& b) {
    return static_cast<const void*>(a.Get()) == static_cast<const void*>(b.Get());
  }

 private:
  T* Checked() const {
    T* p = Get();
    if (!p) throw AbsentReference("reference to a destroyed or absent component");
    return p;
  }
  Id id_;
};

}  // namespace ak
