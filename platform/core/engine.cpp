/*
 * Runs the game's objects, their components and their coroutine sequences one frame at a time.
 * Objects are built as trees, components go through OnCreate and then OnFirstFrame, and RunFrame
 * walks the hook lists, resumes sequences and only then removes what was destroyed. A hook can add
 * or destroy things while a walk is under way, so queues are swapped out before use, ids are
 * looked up again, and removal waits for ProcessDestructions. Pause scopes give groups of objects
 * their own clock, which the per-frame hooks, contacts, timed waits and delayed destruction
 * follow.
 */
#include "platform/core/engine.h"

#include <algorithm>
#include <bit>
#include <cassert>
#include <exception>

#include "platform/core/type_name.h"

namespace ak {

namespace {
// Counts up from 1 within the process, so engines made one after another get different epochs.
uint64_t NextEpoch() {
  static uint64_t epoch = 0;
  return ++epoch;
}
}  // namespace

// This and the two functions below need a live engine: Current() asserts that there is one.
int64_t CurrentFrame() {
  return Engine::Current().clock().Frame();
}
double CurrentTime() {
  return Engine::Current().Now();
}
double CurrentWallTime() {
  return Engine::Current().clock().WallTime();
}

Engine::Engine() : epoch_(NextEpoch()), scenes_(*this) {
  assert(current_ == nullptr && "one engine at a time");
  current_ = this;
  // References resolve through these tables, so they are set before anything is created and
  // cleared last in the destructor.
  detail::refTables = {&objects_, &components_};
  log_.SetStamp([this] { return std::pair<int64_t, double>(clock_.Frame(), clock_.Time()); });
}

Engine::~Engine() {
  // Sequences first: their frames may hold references that the hooks below would see. Ending
  // one runs its frame's destructors, which may stop others or try to start new ones.
  closing_ = true;
  // Repeated because a frame's destructors may touch the list; closing_ makes StartSequence refuse
  // new ones, so it does run empty.
  while (!sequenceOrder_.empty()) {
    std::vector<Id> ending;
    ending.swap(sequenceOrder_);
    for (Id id : ending) {
      if (sequences_.Get(id)) FinishSequence(id);
    }
  }
  std::vector<SceneObject*> roots;
  // Kept objects go as well here, unlike in DestroyAllExceptKept.
  ForEachObject([&](SceneObject& o) {
    if (!o.parent_) roots.push_back(&o);
    return true;
  });
  DestroyNow(std::move(roots), {});
  // Last made, first gone: a later system holds references to earlier ones (the recorder to
  // the input) and may use them as it goes.
  while (!systems_.empty()) systems_.pop_back();
  // Cleared only now, so OnDestroy hooks and the systems' destructors could still reach the engine
  // through Current().
  current_ = nullptr;
  detail::refTables = {};
}

Engine& Engine::Current() {
  assert(current_ && "no engine");
  return *current_;
}

// An exception ends just the hook that threw it: it is logged under the component's class and the
// hook's name, and the caller carries on with the next component. While the hook runs,
// runningScope_ is its owner's pause scope.
template <class Hook>
void Engine::CallHook(Component& c, const char* name, Hook&& hook) {
  // Restored on the way out: a hook may run another object's hooks (a message, a contact).
  struct ScopeOf {
    PauseScope& running;
    PauseScope before;
    ~ScopeOf() { running = before; }
  } scope{runningScope_, runningScope_};
  runningScope_ = c.owner_->pauseScope_;
  try {
    hook();
  } catch (const std::exception& e) {
    log_.Error(SimpleTypeName(typeid(c)) + "." + name + ": " + e.what());
  } catch (...) {
    log_.Error(SimpleTypeName(typeid(c)) + "." + name + ": unknown error");
  }
}

// --- objects

ObjectRef Engine::CreateObject(std::string name, ObjectRef parent) {
  std::unique_ptr<SceneObject> owned(new SceneObject(*this));
  SceneObject* o = owned.get();
  o->id_ = objects_.Insert(std::move(owned));
  creationOrder_.push_back(o->id_);
  o->name_ = std::move(name);
  // A root starts in the scene's scope; an object with a parent takes the parent's scope and
  // active state instead.
  o->pauseScope_ = sceneScope_;
  if (SceneObject* p = parent.Get()) {
    o->parent_ = p;
    p->children_.push_back(o);
    o->activeInHierarchy_ = p->activeInHierarchy_;
    o->pauseScope_ = p->pauseScope_;
  }
  return o->Ref();
}

ObjectRef Engine::Build(const ObjectTemplate& tmpl, SceneObject* parent) {
  ObjectRef ref = CreateObject(tmpl.name, parent ? parent->Ref() : ObjectRef());
  SceneObject& o = *ref.Get();
  o.tag_ = tmpl.tag;
  o.position_ = tmpl.position;
  o.rotation_ = tmpl.rotation;
  o.scale_ = tmpl.scale;
  o.activeSelf_ = tmpl.active;
  // Worked out before the components are added, because Attach copies it into them and decides by
  // it whether OnCreate may run. A child whose template is active under an inactive parent has
  // activeSelf_ true and this false.
  o.activeInHierarchy_ = tmpl.active && (!parent || parent->activeInHierarchy_);
  for (const auto& add : tmpl.components) add(o);
  for (const ObjectTemplate& child : tmpl.children) Build(child, &o);
  return ref;
}

ObjectRef Engine::Instantiate(const ObjectTemplate& tmpl, Vec3 position, float rotation, ObjectRef parent) {
  // Holding creation back until EndCreation means the OnCreate hooks see the whole tree, already
  // at its given position and rotation, which replace the template's own.
  BeginCreation();
  ObjectRef ref = Build(tmpl, parent.Get());
  ref->SetPosition(position);
  ref->SetRotation(rotation);
  EndCreation();
  return ref;
}

void Engine::Destroy(ObjectRef object, double delay) {
  SceneObject* o = object.Get();
  if (!o) return;
  if (delay > 0) {
    // The due time is in the object's own scope time, so a hold stops the countdown. The scope is
    // noted now: moving the object to another one later does not change which clock this entry
    // follows.
    delayed_.push_back({object, ScopeTime(o->pauseScope_) + delay, o->pauseScope_});
    return;
  }
  if (o->destroying_) return;
  // The whole subtree is marked at once, so its hooks stop within this frame, while the memory
  // stays until ProcessDestructions.
  auto mark = [](auto& self, SceneObject& x) -> void {
    x.destroying_ = true;
    for (auto& c : x.components_) c->destroying_ = true;
    for (SceneObject* child : x.children_) self(self, *child);
  };
  mark(mark, *o);
  destroyQueue_.push_back(object);
}

void Engine::Destroy(Component& component) {
  if (component.destroying_) return;
  component.destroying_ = true;
  componentDestroyQueue_.emplace_back(&component);
}

ObjectRef Engine::Find(std::string_view name) const {
  ObjectRef found;
  // The callback returns false once something is found, which ends the walk at the first active
  // match; inactive objects are passed over.
  ForEachObject([&](SceneObject& o) {
    if (o.activeInHierarchy_ && o.name_ == name) found = o.Ref();
    return !found;
  });
  return found;
}

ObjectRef Engine::FindWithTag(std::string_view tag) const {
  ObjectRef found;
  ForEachObject([&](SceneObject& o) {
    if (o.activeInHierarchy_ && o.tag_ == tag) found = o.Ref();
    return !found;
  });
  return found;
}

std::vector<ObjectRef> Engine::FindAllWithTag(std::string_view tag) const {
  std::vector<ObjectRef> out;
  ForEachObject([&](SceneObject& o) {
    if (o.activeInHierarchy_ && o.tag_ == tag) out.push_back(o.Ref());
    return true;
  });
  return out;
}

std::vector<ObjectRef> Engine::RootObjects() const {
  std::vector<ObjectRef> out;
  ForEachObject([&](SceneObject& o) {
    if (!o.parent_) out.push_back(o.Ref());
    return true;
  });
  return out;
}

void Engine::ForgetGoneObjects() {
  // Closed up once most entries are gone, so a stage's stream of short-lived objects costs
  // neither a search per destruction nor a list that only grows.
  if (creationOrder_.size() < 64 || creationOrder_.size() < 2 * objects_.Count()) return;
  std::erase_if(creationOrder_, [this](Id id) { return objects_.Get(id) == nullptr; });
}

// --- components

void Engine::Attach(SceneObject& owner, Component& c) {
  c.owner_ = &owner;
  c.id_ = components_.Insert(&c);
  c.active_ = owner.activeInHierarchy_;
  // Which hooks a class overrides shows only when a default one runs, so a new component is listed
  // for all three and RunHooks drops it from those it lacks. The slot numbers must match the hook
  // bits' positions: 1, 2 and 4 give 0, 1 and 2.
  for (auto [list, slot] : {std::pair{&physicsHooks_, 0}, {&frameHooks_, 1}, {&afterFrameHooks_, 2}}) {
    c.hookSlots_[slot] = static_cast<uint32_t>(list->items.size());
    list->items.push_back(&c);
  }
  c.listedHooks_ = Component::kPhysicsHook | Component::kFrameHook | Component::kAfterFrameHook;
  // Inside a creation the hook waits for EndCreation. On an inactive owner it waits for
  // ActivationChanged.
  if (creationDepth_ > 0) {
    pendingCreate_.push_back(c.id_);
  } else if (owner.activeInHierarchy_) {
    RunCreate(c);
  }
}

void Engine::RunCreate(Component& c) {
  // Set before the hook runs, so a hook that activates objects cannot have this component created
  // twice. Queuing it first also puts it ahead of components made inside its own OnCreate.
  c.created_ = true;
  pendingStart_.push_back(c.id_);
  CallHook(c, "OnCreate", [&] { c.OnCreate(); });
}

void Engine::EndCreation() {
  // Creations nest, and only the outermost end runs the hooks. The batch is swapped out because an
  // OnCreate may begin a creation of its own and fill pendingCreate_ again.
  if (--creationDepth_ > 0) return;
  std::vector<Id> batch;
  batch.swap(pendingCreate_);
  for (Id id : batch) {
    Component* c = components_.Get(id);
    if (c && !c->created_ && !c->destroying_ && c->owner_->activeInHierarchy_) RunCreate(*c);
  }
}

void Engine::ActivationChanged(SceneObject& root) {
  // Creation hooks of components that waited for their object's first activation.
  std::vector<Component*> waiting;
  // Stops at an inactive object, since nothing below it can be active in the hierarchy either.
  auto collect = [&](auto& self, SceneObject& o) -> void {
    if (!o.activeInHierarchy_) return;
    for (auto& c : o.components_) {
      if (c->destroying_) continue;
      if (!c->created_) {
        waiting.push_back(c.get());
      } else if (!c->started_) {
        pendingStart_.push_back(c->id_);  // set up, but deactivated before its first frame
      }
    }
    for (SceneObject* child : o.children_) self(self, *child);
  };
  collect(collect, root);
  if (creationDepth_ > 0) {
    for (Component* c : waiting) pendingCreate_.push_back(c->id_);
    return;
  }
  // Ids rather than pointers from here on: one component's OnCreate may already have brought about
  // another's, which the created_ test then skips.
  std::vector<Id> ids;
  for (Component* c : waiting) ids.push_back(c->id_);
  for (Id id : ids) {
    Component* c = components_.Get(id);
    if (c && !c->created_) RunCreate(*c);
  }
}

// --- frame

void Engine::RunFirstFrames() {
  // Set-ups may create components that need their own set-up before the per-frame calls.
  for (int round = 0; round < 64 && !pendingStart_.empty(); ++round) {
    std::vector<Id> batch;
    batch.swap(pendingStart_);
    bool ranAny = false;
    for (Id id : batch) {
      // An id may be queued twice, when its object was switched off and on before the first frame;
      // started_ makes the second one do nothing.
      Component* c = components_.Get(id);
      // One whose object is inactive comes back here when the object is activated.
      if (!c || c->destroying_ || c->started_ || !c->active_) continue;
      c->started_ = true;
      ranAny = true;
      CallHook(*c, "OnFirstFrame", [c] { c->OnFirstFrame(); });
    }
    if (!ranAny) break;
  }
}

// Walks one hook list and thins it on the way. A default hook sets its bit in unusedHooks_, so a
// component without an override is called once and then unlisted; an override that calls the base
// version is unlisted too. Walks may nest, and only the outermost may close up the list, because
// the indices of the outer ones must stay valid.
template <uint8_t Bit, class Call>
void Engine::RunHooks(HookList& list, const char* name, Call call) {
  if (list.items.empty()) return;
  bool outermost = !list.walking;
  list.walking = true;
  // By index: a hook may add components (they have not started, so they wait a frame).
  for (size_t i = 0; i < list.items.size(); ++i) {
    Component* c = list.items[i];
    if (!c) continue;
    if (!(c->unusedHooks_ & Bit)) {
      // Skipped but still listed: these states can change, unlike a missing hook.
      if (!c->started_ || c->destroying_ || !c->active_ || IsHeld(c->owner_->pauseScope_)) continue;
      CallHook(*c, name, [&] { call(c); });
      if (!(c->unusedHooks_ & Bit)) continue;
    }
    Unlist(list, *c, Bit);
  }
  if (!outermost) return;
  list.walking = false;
  CloseHolesIfMany(list, Bit);
}

// Leaves a null in place instead of shifting the rest, so the slots stored in other components and
// the index of a running walk stay right.
void Engine::Unlist(HookList& list, Component& c, uint8_t bit) {
  size_t at = c.hookSlots_[std::countr_zero(bit)];
  list.items[at] = nullptr;
  c.listedHooks_ &= static_cast<uint8_t>(~bit);
  ++list.holes;
  list.firstHole = std::min(list.firstHole, at);
}

void Engine::CloseHolesIfMany(HookList& list, uint8_t bit) {
  // A hole costs a walk next to nothing, so lists are closed up only now and then.
  if (list.walking || list.holes <= 32 || list.holes * 8 < list.items.size()) return;
  const int slot = std::countr_zero(bit);
  // Entries before the first hole are already in place. The rest slide down in order, which keeps
  // the calling order, and each has its stored slot rewritten so that Unlist still finds it.
  size_t out = list.firstHole;
  for (size_t i = out; i < list.items.size(); ++i) {
    Component* c = list.items[i];
    if (!c) continue;
    c->hookSlots_[slot] = static_cast<uint32_t>(out);
    list.items[out++] = c;
  }
  list.items.resize(out);
  list.holes = 0;
  list.firstHole = SIZE_MAX;
}

// The order matters. First frames come before the per-frame hooks, so a component made by one of
// those hooks waits for the next frame. Destructions follow the last hook, so objects destroyed by
// the hooks are gone before the scenes advance and the systems render.
void Engine::RunFrame() {
  idleUntil_.reset();
  clock_.BeginFrame();
  for (auto& s : systems_) s->OnInput();
  RunFirstFrames();

  // May run no steps or several in one frame; in each step the components go before the systems.
  for (int steps = clock_.TakePhysicsSteps(); steps > 0; --steps) {
    RunHooks<Component::kPhysicsHook>(physicsHooks_, "OnPhysicsStep",
                                      [](Component* c) { c->OnPhysicsStep(); });
    for (auto& s : systems_) s->OnPhysicsStep(clock_.PhysicsStep());
  }

  RunHooks<Component::kFrameHook>(frameHooks_, "OnFrame", [](Component* c) { c->OnFrame(); });
  ResumeSequences();
  RunHooks<Component::kAfterFrameHook>(afterFrameHooks_, "OnAfterFrame",
                                       [](Component* c) { c->OnAfterFrame(); });

  ProcessDestructions();
  scenes_.Advance();
  for (auto& s : systems_) s->OnRender();
}

void Engine::DispatchContact(ObjectRef self, ContactPhase phase, const Contact& contact) {
  SceneObject* o = self.Get();
  // A held object feels nothing: what touches it now is still touching when it is let go.
  if (!o || o->destroying_ || !o->activeInHierarchy_ || IsHeld(*o)) return;
  // Collected as references first, because a hook may add components to the object, which would
  // disturb a walk over its own list.
  std::vector<Ref<Component>> targets;
  for (auto& c : o->components_) {
    if (c->started_ && !c->destroying_) targets.emplace_back(c.get());
  }
  for (auto& r : targets) {
    Component* c = r.Get();
    if (!c || c->destroying_) continue;
    switch (phase) {
      case ContactPhase::kBegin:
        CallHook(*c, "OnContactBegin", [&] { c->OnContactBegin(contact); });
        break;
      case ContactPhase::kStay:
        CallHook(*c, "OnContactStay", [&] { c->OnContactStay(contact); });
        break;
      case ContactPhase::kEnd:
        CallHook(*c, "OnContactEnd", [&] { c->OnContactEnd(contact); });
        break;
    }
  }
}

// Unlike a contact, a message also reaches components that have not started and objects that are
// inactive or held.
bool Engine::SendMessage(ObjectRef target, std::string_view name, std::optional<int> argument) {
  SceneObject* o = target.Get();
  if (!o) return false;
  std::vector<Ref<Component>> receivers;
  for (auto& c : o->components_) {
    if (!c->destroying_) receivers.emplace_back(c.get());
  }
  bool any = false;
  for (auto& r : receivers) {
    Component* c = r.Get();
    if (!c) continue;
    // The call stands left of the || so that a component still gets the message after an earlier
    // one has answered it.
    CallHook(*c, "message", [&] { any = c->ReceiveMessage(name, argument) || any; });
  }
  if (!any) log_.Error("SendMessage " + std::string(name) + " has no receiver!");
  return any;
}

// --- destruction

void Engine::ProcessDestructions() {
  for (size_t i = 0; i < delayed_.size();) {
    const PauseScope scope = delayed_[i].scope;
    if (!IsHeld(scope) && delayed_[i].due <= ScopeTime(scope) + 1e-9) {
      ObjectRef r = delayed_[i].object;
      // The last entry fills the gap and i stays put, so the moved entry is looked at next.
      delayed_[i] = delayed_.back();
      delayed_.pop_back();
      Destroy(r);
    } else {
      ++i;
    }
  }
  if (destroyQueue_.empty() && componentDestroyQueue_.empty()) return;
  std::vector<SceneObject*> objects;
  for (ObjectRef r : destroyQueue_) {
    if (SceneObject* o = r.Get()) objects.push_back(o);
  }
  std::vector<Component*> components;
  for (auto& r : componentDestroyQueue_) {
    // A component whose owner is going too is left out, as the owner takes it along.
    if (Component* c = r.Get(); c && !c->owner_->destroying_) components.push_back(c);
  }
  destroyQueue_.clear();
  componentDestroyQueue_.clear();
  DestroyNow(std::move(objects), std::move(components));
}

void Engine::DestroyAllExceptKept() {
  std::vector<SceneObject*> roots;
  ForEachObject([&](SceneObject& o) {
    // Only a root's own flag counts: a kept object below a root that is not kept goes with it.
    if (!o.parent_ && !o.kept_) roots.push_back(&o);
    return true;
  });
  DestroyNow(std::move(roots), {});
  // The scene's scopes end with it; what is kept stays in none.
  for (size_t i = 0; i < objects_.Capacity(); ++i) {
    if (SceneObject* o = objects_.At(i)) o->pauseScope_ = {};
  }
  // Entry 0 stands for no scope and has to stay, so the next scope made gets index 1 again.
  scopes_.assign(1, ScopeState{});
  sceneScope_ = {};
}

// Removes the given trees and single components at once, in a fixed order: sequences end,
// OnDestroy runs, ids and hook list places go, systems are told, and memory goes last. Each step
// relies on what the later ones take away.
void Engine::DestroyNow(std::vector<SceneObject*> roots, std::vector<Component*> loose) {
  // Everything that goes, children before parents.
  std::vector<SceneObject*> doomed;
  auto collect = [&](auto& self, SceneObject& o) -> void {
    for (SceneObject* child : o.children_) self(self, *child);
    doomed.push_back(&o);
  };
  for (SceneObject* root : roots) collect(collect, *root);
  std::vector<Component*> comps = loose;
  for (SceneObject* o : doomed) {
    o->destroying_ = true;
    for (auto& c : o->components_) comps.push_back(c.get());
  }
  // Hooks while everything is still reachable; sequences go first so none resumes later.
  for (Component* c : comps) c->destroying_ = true;
  // Ending a sequence runs its frame's destructors, which may stop other sequences of the
  // same list; so the list is taken over before it is walked and each is looked up again.
  for (Component* c : comps) {
    while (!c->sequences_.empty()) {
      std::vector<SequenceHandle> ending;
      ending.swap(c->sequences_);
      for (SequenceHandle h : ending) StopSequence(h);
    }
  }
  for (Component* c : comps) CallHook(*c, "OnDestroy", [c] { c->OnDestroy(); });

  // From here a lookup by id finds nothing, though the components' memory still belongs to their
  // objects.
  for (Component* c : comps) components_.Erase(c->id_);
  // The hook lists hold raw pointers: the doomed ones' places are emptied before their
  // memory goes.
  for (Component* c : comps) {
    if (c->listedHooks_ & Component::kPhysicsHook) Unlist(physicsHooks_, *c, Component::kPhysicsHook);
    if (c->listedHooks_ & Component::kFrameHook) Unlist(frameHooks_, *c, Component::kFrameHook);
    if (c->listedHooks_ & Component::kAfterFrameHook)
      Unlist(afterFrameHooks_, *c, Component::kAfterFrameHook);
  }
  // A list that goes unwalked for long (no physics steps) is closed up here too.
  CloseHolesIfMany(physicsHooks_, Component::kPhysicsHook);
  CloseHolesIfMany(frameHooks_, Component::kFrameHook);
  CloseHolesIfMany(afterFrameHooks_, Component::kAfterFrameHook);
  // Erasing the owner's unique_ptr frees the component, so it must already be out of the hook
  // lists.
  for (Component* c : loose) {
    auto& list = c->owner_->components_;
    std::erase_if(list, [c](const std::unique_ptr<Component>& p) { return p.get() == c; });
  }
  for (SceneObject* root : roots) {
    // A parent that is going as well needs no tidying; one that stays must not keep a pointer to
    // freed memory.
    if (root->parent_ && !root->parent_->destroying_) std::erase(root->parent_->children_, root);
  }
  for (SceneObject* o : doomed) {
    for (auto& s : systems_) s->OnObjectDestroyed(*o);
  }
  for (SceneObject* o : doomed) {
    // Kept in the erased slot's unique_ptr until here so that children can still see parents.
    objects_.Erase(o->id_);
  }
  ForgetGoneObjects();
}

// --- sequences

SequenceHandle Engine::StartSequence(Component& owner, Sequence sequence) {
  // The engine owns the coroutine frame from here, so a refused start has to destroy it.
  Sequence::Handle h = sequence.Release();
  if (!h) return {};
  if (owner.destroying_ || closing_) {
    h.destroy();
    return {};
  }
  Id id = sequences_.Insert(std::make_unique<RunningSequence>(RunningSequence{h, owner.id_, false}));
  sequenceOrder_.push_back(id);
  owner.sequences_.push_back(SequenceHandle{id});
  // Resumed after it is registered, so its body can already be stopped by id. If it ends in this
  // first run, the returned handle matches nothing and stopping it does nothing.
  Resume(id);
  return SequenceHandle{id};
}

void Engine::StopSequence(SequenceHandle handle) {
  RunningSequence* s = sequences_.Get(handle.id);
  if (!s) return;
  // A list, not a single id: a sequence that starts another is still running beneath it.
  // Destroying a frame while it executes is undefined behaviour.
  if (std::find(running_.begin(), running_.end(), handle.id) != running_.end()) {
    s->stopped = true;  // it is running now: it goes once it suspends
    return;
  }
  FinishSequence(handle.id);
}

bool Engine::Resume(Id id) {
  RunningSequence* s = sequences_.Get(id);
  running_.push_back(id);
  const PauseScope before = runningScope_;
  const Component* owner = components_.Get(s->owner);
  runningScope_ = owner ? owner->owner_->pauseScope_ : PauseScope{};
  s->handle.resume();
  runningScope_ = before;
  running_.pop_back();
  // Looked up again, since the resumed code may have started or stopped other sequences.
  s = sequences_.Get(id);
  if (!s) return false;
  auto& promise = s->handle.promise();
  // Read before FinishSequence, because the promise lives inside the frame that it destroys.
  if (promise.error) {
    std::string what = "unknown error";
    try {
      std::rethrow_exception(promise.error);
    } catch (const std::exception& e) {
      what = e.what();
    } catch (...) {
    }
    Component* owner = components_.Get(s->owner);
    log_.Error("Sequence on " + (owner ? SimpleTypeName(typeid(*owner)) : std::string("?")) +
               " ended: " + what);
  }
  if (s->handle.done() || s->stopped) {
    FinishSequence(id);
    return false;
  }
  return true;
}

// The id must be live, which callers check first. The frame is destroyed last: its destructors may
// stop sequences, and by then this one can no longer be found. Its id stays in sequenceOrder_
// until the sweep in ResumeSequences.
void Engine::FinishSequence(Id id) {
  std::unique_ptr<RunningSequence> s = sequences_.Erase(id);
  if (Component* owner = components_.Get(s->owner)) {
    std::erase(owner->sequences_, SequenceHandle{id});
  }
  s->handle.destroy();
}

void Engine::ResumeSequences() {
  int64_t frame = clock_.Frame();
  // Sequences started during this pass ran already and wait for a later frame.
  size_t n = sequenceOrder_.size();
  for (size_t i = 0; i < n; ++i) {
    Id id = sequenceOrder_[i];
    RunningSequence* s = sequences_.Get(id);
    if (!s) continue;
    const Wake& w = s->handle.promise().wake;
    // A wait recorded in this frame is not looked at before the next one, even if it is already
    // due.
    if (w.frame >= frame) continue;
    const Component* owner = components_.Get(s->owner);
    const PauseScope scope = owner ? owner->owner_->pauseScope_ : PauseScope{};
    // A hold stops wall-time and async waits too: one that comes due meanwhile resumes after the
    // release.
    if (IsHeld(scope)) continue;
    bool ready = false;
    switch (w.kind) {
      case Wake::Kind::kNextFrame:
        ready = true;
        break;
      case Wake::Kind::kTime:
        // The small tolerance lets a wait end on the intended frame when rounding leaves the clock
        // a hair short.
        ready = ScopeTime(scope) + 1e-9 >= w.due;
        break;
      case Wake::Kind::kWallTime:
        ready = clock_.WallTime() + 1e-9 >= w.due;
        break;
      case Wake::Kind::kAsync:
        ready = w.op && w.op->done;
        break;
    }
    if (ready) Resume(id);
  }
  std::erase_if(sequenceOrder_, [this](Id id) { return sequences_.Get(id) == nullptr; });
}

// --- pause scopes

PauseScope Engine::MakePauseScope() {
  scopes_.emplace_back();
  return PauseScope{static_cast<uint32_t>(scopes_.size() - 1)};
}

// Applies to the whole subtree as it is now; objects created under it later inherit the scope from
// their parent.
void Engine::SetPauseScope(ObjectRef object, PauseScope scope) {
  auto set = [scope](auto& self, SceneObject& o) -> void {
    o.pauseScope_ = scope;
    for (SceneObject* child : o.children_) self(self, *child);
  };
  if (SceneObject* o = object.Get()) set(set, *o);
}

void Engine::HoldPauseScope(PauseScope scope, bool held) {
  // The empty scope cannot be held, so objects outside any scope keep running.
  if (!scope || scope.index >= scopes_.size()) return;
  ScopeState& s = scopes_[scope.index];
  if (held == s.held) return;
  // Frozen as a value, not summed frame by frame: no rounding creeps in during a long hold.
  if (held) {
    // Held at time 10, a scope freezes at 10. Released at 14 it has heldFor 4 and goes on from 14
    // - 4 = 10. Held again at 20 it freezes at 16, and a release at 25 makes heldFor 9.
    s.frozenAt = clock_.Time() - s.heldFor;
  } else {
    s.heldFor = clock_.Time() - s.frozenAt;
  }
  s.held = held;
}

bool Engine::IsHeld(const SceneObject& object) const {
  return IsHeld(object.pauseScope_);
}

double Engine::ScopeTime(PauseScope scope) const {
  // A scope index past the list, such as one from before DestroyAllExceptKept, falls back to plain
  // game time.
  if (scope.index >= scopes_.size()) return clock_.Time();
  const ScopeState& s = scopes_[scope.index];
  return s.held ? s.frozenAt : clock_.Time() - s.heldFor;
}

}  // namespace ak
