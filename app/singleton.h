#pragma once
// The one live component of class T, reached from anywhere as T::Instance().
// It registers itself when created, refuses a second, forgets itself when destroyed, and
// when nothing registered it searches the loaded scenes once. It never creates one.
#include <string>

#include "platform/core/engine.h"
#include "platform/core/type_name.h"

namespace ak {

template <class T>
class Singleton : public Component {
 public:
  static Ref<T> Instance() {
    Sync();
    if (IsInitialized()) return _instance;
    if (!_searchForInstance) return _instance;
    _searchForInstance = false;
    std::vector<Ref<T>> found = Engine::Current().FindComponents<T>();
    if (found.size() == 1) {
      _instance = found.front();
    } else if (found.size() > 1) {
      LogError("Expected exactly 1 " + SimpleTypeName<T>() + " but found " + std::to_string(found.size()) +
               ".");
    }
    return _instance;
  }

  static bool IsInitialized() {
    Sync();
    return static_cast<bool>(_instance);
  }

 protected:
  void OnCreate() override {
    Sync();
    T* self = static_cast<T*>(this);
    if (IsInitialized() && _instance.Get() != self) {
      Engine::Current().Destroy(*this);
      LogError("Trying to instantiate a second instance of singleton class " + SimpleTypeName(typeid(*this)) +
               ". Additional Instance was destroyed");
    } else if (!IsInitialized()) {
      _instance = Ref<T>(self);
      _searchForInstance = false;
    }
  }

  void OnDestroy() override {
    Sync();
    if (_instance.Get() == static_cast<T*>(this)) {
      _instance = nullptr;
      _searchForInstance = true;
    }
  }

 private:
  // Each engine is a fresh run: the registration starts over with it.
  static void Sync() {
    uint64_t epoch = Engine::Current().Epoch();
    if (epoch != _epoch) {
      _epoch = epoch;
      _instance = nullptr;
      _searchForInstance = true;
    }
  }

  static inline Ref<T> _instance;
  static inline bool _searchForInstance = true;
  static inline uint64_t _epoch = 0;
};

}  // namespace ak
