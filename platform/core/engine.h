#pragma once
// The engine: owns the scene objects and runs the frame.
//
// Frame order, fixed:
//   1. input (systems' OnInput)
//   2. first-frame calls of components that have not started; a newly loaded scene's
//      set-ups all run before any per-frame call of it
//   3. zero or more physics steps at the fixed step, each: physics-step hooks, the
//      systems' step (physics world), then the contact hooks they report
//   4. per-frame hooks
//   5. timed sequences resumed
//   6. after-frame hooks
//   7. deferred destructions (Destroy, and delayed ones whose time has come)
//   8. scene loads advance; a finished load replaces the scene here
//   9. render (systems' OnRender)
// Objects of a held pause scope (pause_scope.h) are left out of 3 to 6 and of the delayed
// destructions of 7.
#include <algorithm>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/core/clock.h"
#include "platform/core/component.h"
#include "platform/core/log.h"
#include "platform/core/object.h"
#include "platform/core/object_template.h"
#include "platform/core/pause_scope.h"
#include "platform/core/random.h"
#include "platform/core/resources.h"
#include "platform/core/scenes.h"
#include "platform/core/sequence.h"
#include "platform/core/settings.h"

namespace ak {

// A platform service the frame loop drives (input, physics, audio, render).
class EngineSystem {
 public:
  virtual ~EngineSystem() = default;
  virtual void OnInput() {}
  virtual void OnPhysicsStep(double /*step*/) {}
  virtual void OnRender() {}
  // Called before an object's memory goes, so systems can forget it.
  virtual void OnObjectDestroyed(SceneObject&) {}
};

enum class ContactPhase { kBegin, kStay, kEnd };

class Engine {
 public:
  Engine();
  ~Engine();
  Engine(const Engine&) = delete;
  Engine& operator=(const Engine&) = delete;

  // One engine at a time: the one made last and not yet gone.
  static Engine& Current();
  static Engine* CurrentOrNull() { return current_; }
  // Different for every engine made in this process.
  uint64_t Epoch() const { return epoch_; }

  Log& log() { return log_; }
  const Log& log() const { return log_; }
  Clock& clock() { return clock_; }
  Random& random() { return random_; }
  Resources& resources() { return resources_; }
  Settings& settings() { return settings_; }
  Scenes& scenes() { return scenes_; }
  Templates& templates() { return templates_; }

  // --- objects
  ObjectRef CreateObject(std::string name, ObjectRef parent = {});
  // A copy of the template at a world position and rotation, under `parent` if given.
  ObjectRef Instantiate(const ObjectTemplate& tmpl, Vec3 position, float rotation, ObjectRef parent = {});
  // Destroys the object and everything below it at the end of this frame, or once `delay`
  // seconds have passed.
  void Destroy(ObjectRef object, double delay = 0);
  // Destroys one component at the end of the frame; its object stays.
  void Destroy(Component& component);

  // Active objects only, as a scene editor's lookups are.
  ObjectRef Find(std::string_view name) const;
  ObjectRef FindWithTag(std::string_view tag) const;
  std::vector<ObjectRef> FindAllWithTag(std::string_view tag) const;
  template <class T>
  std::vector<Ref<T>> FindComponents() const {
    std::vector<Ref<T>> out;
    ForEachActiveComponent([&](Component& c) {
      if (T* t = dynamic_cast<T*>(&c)) out.emplace_back(t);
      return true;
    });
    return out;
  }
  template <class T>
  Ref<T> FindComponent() const {
    Ref<T> found;
    ForEachActiveComponent([&](Component& c) {
      if (T* t = dynamic_cast<T*>(&c)) found = Ref<T>(t);
      return !found;
    });
    return found;
  }
  // The component T on the active object of that name; absent when either is missing.
  template <class T>
  Ref<T> FindComponent(std::string_view name) const {
    ObjectRef o = Find(name);
    return o ? o->GetComponent<T>() : Ref<T>();
  }
  size_t ObjectCount() const { return objects_.Count(); }
  size_t ComponentCount() const { return components_.Count(); }
  // Top-level objects in the order they were made.
  std::vector<ObjectRef> RootObjects() const;

  // --- pause scopes (see pause_scope.h)
  PauseScope MakePauseScope();
  // Objects made from now on without a parent join `scope`; an empty one ends that.
  void SetScenePauseScope(PauseScope scope) { sceneScope_ = scope; }
  PauseScope ScenePauseScope() const { return sceneScope_; }
  // Puts the object and everything below it into `scope` (an empty one takes them out).
  void SetPauseScope(ObjectRef object, PauseScope scope);
  void HoldPauseScope(PauseScope scope, bool held);
  bool IsHeld(PauseScope scope) const { return scope.index < scopes_.size() && scopes_[scope.index].held; }
  bool IsHeld(const SceneObject& object) const;
  // The game time of the scope: the clock's time less every frame it was held.
  double ScopeTime(PauseScope scope) const;
  // The time waits of the running component are measured in: its scope's time.
  double Now() const { return ScopeTime(runningScope_); }

  // --- frame
  void RunFrame();
  void Quit() { quit_ = true; }
  bool QuitRequested() const { return quit_; }
  // Said in a frame by what waits on the outside world and has nothing to do until then (a
  // title waiting out a login's back-off): nothing changes before this wall-clock time. A
  // headless run then paces its frames by the wall clock instead of spinning through them.
  // Each frame starts without it.
  void NothingToDoUntil(double wallTime) {
    idleUntil_ = idleUntil_ ? std::min(*idleUntil_, wallTime) : wallTime;
  }
  std::optional<double> IdleUntil() const { return idleUntil_; }
  template <class T, class... Args>
  T& AddSystem(Args&&... args) {
    auto s = std::make_unique<T>(std::forward<Args>(args)...);
    T& ref = *s;
    systems_.push_back(std::move(s));
    return ref;
  }
  // The installed system of class T, or null.
  template <class T>
  T* GetSystem() const {
    for (const auto& s : systems_) {
      if (T* t = dynamic_cast<T*>(s.get())) return t;
    }
    return nullptr;
  }
  // Physics systems report touches through this; the hooks run on every component of `self`.
  void DispatchContact(ObjectRef self, ContactPhase phase, const Contact& contact);

  // Runs the operation named `name` on every component of `target` that has one (see
  // Component::Receive). No receiver at all is an error line; answers whether one ran.
  bool SendMessage(ObjectRef target, std::string_view name, std::optional<int> argument = std::nullopt);

  // --- timed sequences
  SequenceHandle StartSequence(Component& owner, Sequence sequence);
  void StopSequence(SequenceHandle handle);
  bool IsRunning(SequenceHandle handle) const { return sequences_.Get(handle.id) != nullptr; }
  size_t SequenceCount() const { return sequences_.Count(); }

  // Creation hooks of everything made between Begin and End run at End, in creation order,
  // so a scene's or template's objects all exist before any of them sets itself up.
  void BeginCreation() { ++creationDepth_; }
  void EndCreation();

 private:
  friend class SceneObject;
  friend class Scenes;
  friend void detail::AttachComponent(SceneObject&, Component&);

  struct RunningSequence {
    Sequence::Handle handle;
    Id owner;
    bool stopped = false;
  };
  struct DelayedDestroy {
    ObjectRef object;
    double due;  // in the scope's time
    PauseScope scope;
  };
  struct ScopeState {
    bool held = false;
    double frozenAt = 0;  // the scope's time while held
    double heldFor = 0;   // how far it lags the clock once let go
  };
  // A hook list (below); each listed component knows its place in it.
  struct HookList {
    std::vector<Component*> items;
    size_t holes = 0;
    size_t firstHole = SIZE_MAX;
    bool walking = false;
  };
  static void Unlist(HookList& list, Component& c, uint8_t bit);
  static void CloseHolesIfMany(HookList& list, uint8_t bit);

  void Attach(SceneObject& owner, Component& component);
  void RunCreate(Component& c);
  void ActivationChanged(SceneObject& root);
  void RunFirstFrames();
  void ResumeSequences();
  bool Resume(Id id);
  void FinishSequence(Id id);
  void ProcessDestructions();
  // Destroys these objects (with their subtrees) and components now, hooks first.
  void DestroyNow(std::vector<SceneObject*> objects, std::vector<Component*> components);
  void DestroyAllExceptKept();
  ObjectRef Build(const ObjectTemplate& tmpl, SceneObject* parent);
  template <class Hook>
  void CallHook(Component& c, const char* name, Hook&& hook);
  template <uint8_t Bit, class Call>
  void RunHooks(HookList& list, const char* name, Call call);
  // Every object in the order it was made; `visit` answers whether to go on. Lookups walk
  // this order, never the slots': which slot an object gets depends on what came and went
  // before it (earlier scenes, earlier runs), and a replayed stage must see the same order.
  template <class Visit>
  void ForEachObject(Visit visit) const {
    for (Id id : creationOrder_) {
      if (SceneObject* o = objects_.Get(id); o && !visit(*o)) return;
    }
  }
  // Components of active objects in creation order; `visit` answers whether to go on.
  template <class Visit>
  void ForEachActiveComponent(Visit visit) const {
    ForEachObject([&](SceneObject& o) {
      if (!o.activeInHierarchy_) return true;
      for (const auto& c : o.components_) {
        if (!c->destroying_ && !visit(*c)) return false;
      }
      return true;
    });
  }
  void ForgetGoneObjects();

  static inline Engine* current_ = nullptr;
  uint64_t epoch_;
  Log log_;
  Clock clock_;
  Random random_;
  Resources resources_;
  Settings settings_;
  Scenes scenes_;
  Templates templates_;

  SlotTable<SceneObject, true> objects_;
  // Ids of objects_ in creation order; those of gone objects are dropped now and then.
  std::vector<Id> creationOrder_;
  SlotTable<Component, false> components_;
  // The components that may have each hook, in creation order: the frame loops walk these.
  // A component leaves its place empty when its class turns out to have no such hook or it is
  // destroyed, and the lists are closed up once many places are empty, so a frame in which a
  // few go neither searches nor shifts lists of thousands.
  HookList physicsHooks_;
  HookList frameHooks_;
  HookList afterFrameHooks_;
  std::vector<Id> pendingStart_;
  std::vector<Id> pendingCreate_;
  int creationDepth_ = 0;

  SlotTable<RunningSequence, true> sequences_;
  std::vector<Id> sequenceOrder_;
  // Sequences executing now, innermost last (a sequence may start another).
  std::vector<Id> running_;

  std::vector<ObjectRef> destroyQueue_;
  std::vector<Ref<Component>> componentDestroyQueue_;
  std::vector<DelayedDestroy> delayed_;

  // Index 0 stands for no scope.
  std::vector<ScopeState> scopes_{1};
  PauseScope sceneScope_;
  PauseScope runningScope_;  // of the component whose hook or sequence runs now

  std::vector<std::unique_ptr<EngineSystem>> systems_;
  bool quit_ = false;
  std::optional<double> idleUntil_;
  bool closing_ = false;  // the engine is going: no sequence starts any more
};

}  // namespace ak
