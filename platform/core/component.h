#pragma once
// The base of everything attached to a scene object. The engine calls the hooks in the
// documented frame order; a component's timed sequences end when it does.
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/core/contact.h"
#include "platform/core/ref.h"
#include "platform/core/sequence.h"

namespace ak {

class Engine;

class Component {
 public:
  Component() = default;
  Component(const Component&) = delete;
  Component& operator=(const Component&) = delete;
  virtual ~Component() = default;

  SceneObject& object() const { return *owner_; }
  ObjectRef Object() const;
  Id id() const { return id_; }
  bool IsStarted() const { return started_; }
  // True between Destroy() and the end of the frame, when the component actually goes.
  bool IsDestroying() const { return destroying_; }

  // Starts a timed sequence on this component: it runs at once to its first wait and ends
  // with the component unless stopped first.
  SequenceHandle StartSequence(Sequence sequence);
  void StopSequence(SequenceHandle handle);

  // Runs the operation this component named `name` (see Receive); false if it has none.
  bool ReceiveMessage(std::string_view name, std::optional<int> argument);

 protected:
  // Creation: when the object is created, or on first activation of an object made inactive.
  virtual void OnCreate() {}
  // Before the component's first per-frame call.
  virtual void OnFirstFrame() {}
  // The defaults note that the class has no such hook, so the engine stops calling it.
  virtual void OnFrame() { unusedHooks_ |= kFrameHook; }
  virtual void OnPhysicsStep() { unusedHooks_ |= kPhysicsHook; }
  virtual void OnAfterFrame() { unusedHooks_ |= kAfterFrameHook; }
  virtual void OnDestroy() {}
  virtual void OnContactBegin(const Contact&) {}
  virtual void OnContactStay(const Contact&) {}
  virtual void OnContactEnd(const Contact&) {}

  // Names an operation that messages sent to the object (Engine::SendMessage) and animation
  // events can run. A message's int argument goes to the second form, 0 when none is given.
  void Receive(std::string name, std::function<void()> operation);
  void Receive(std::string name, std::function<void(int)> operation);

 private:
  friend class Engine;
  friend class SceneObject;
  static constexpr uint8_t kPhysicsHook = 1, kFrameHook = 2, kAfterFrameHook = 4;

  SceneObject* owner_ = nullptr;  // the owner outlives its components
  Id id_;
  uint8_t unusedHooks_ = 0;
  uint8_t listedHooks_ = 0;     // the engine's hook lists that hold this component
  uint32_t hookSlots_[3] = {};  // and where, by hook bit
  bool active_ = true;          // the owner's active-in-hierarchy, kept here for the frame loops
  bool created_ = false;
  bool started_ = false;
  bool destroying_ = false;
  std::vector<SequenceHandle> sequences_;
  std::vector<std::pair<std::string, std::function<void(std::optional<int>)>>> receivers_;
};

template <class T>
Ref<T>::Ref(T* component) : id_(component ? component->id() : Id{}) {}

}  // namespace ak
