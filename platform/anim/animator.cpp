/*
 * Plays one state of a controller at a time, either a clip that a Playhead times and Bindings
 * writes to scene objects, or a rig animation on track 0 of the object's Skeleton. SetController
 * builds the table of end exits and enters the default state, while SetTrigger only queues a name.
 * After each frame's hooks, Advance takes at most one queued trigger, plays the state, follows end
 * exits with the time left over, and sends the clip's events last. States start in Enter, which
 * first puts the previous clip's targets back.
 */
#include "platform/anim/animator.h"

#include <algorithm>

#include "platform/anim/library.h"
#include "platform/anim/skeleton.h"
#include "platform/core/engine.h"

namespace ak::anim {

namespace {
// A chain of states that end at once must not spin a frame forever.
constexpr int kMaxStatesPerStep = 8;
// Lets CurrentState return a reference even when there is no state to name.
const std::string kNoState;
}  // namespace

// A controller handed over before creation wins over the path.
void Animator::OnCreate() {
  if (!controllerPath.empty() && !controller_) SetController(std::string_view(controllerPath));
}

void Animator::SetController(std::string_view path) {
  std::string owned(path);  // `path` may be controllerPath itself
  controllerPath = owned;
  SetController(Library::Of(Engine::Current()).GetController(owned), owned);
}

void Animator::SetController(std::shared_ptr<const ControllerDescription> controller, std::string name) {
  // Needed here although Enter releases too: with a null controller Enter is not reached, and the
  // old clip's targets would stay posed. Queued triggers are dropped below, but the paces stay and
  // apply to the new controller's triggers of the same name.
  bindings_.Release();
  controller_ = std::move(controller);
  name_ = std::move(name);
  pending_.clear();
  state_ = -1;
  playhead_ = {};
  exits_.clear();
  if (!controller_) return;
  // Looked up once: a frame would otherwise compare names for every figure.
  for (const State& state : controller_->states) {
    auto t = std::find_if(controller_->transitions.begin(), controller_->transitions.end(),
                          [&](const Transition& t) { return t.trigger.empty() && t.from == state.name; });
    // Runs parallel to the controller's states; null means no exit. The pointers reach into the
    // controller's own transitions, so they hold only as long as controller_ does. The first
    // matching transition wins.
    exits_.push_back(t == controller_->transitions.end() ? nullptr : &*t);
  }
  Enter(controller_->StateIndex(controller_->defaultState));
}

const std::string& Animator::CurrentState() const {
  return controller_ && state_ >= 0 ? controller_->states[static_cast<size_t>(state_)].name : kNoState;
}

// Rig states leave playhead_ empty, so the skeleton has to answer for them.
bool Animator::StateDone() const {
  if (Skeleton* s = RigPlayer();
      s && state_ >= 0 && !controller_->states[static_cast<size_t>(state_)].animation.empty()) {
    return s->TrackDone(0);
  }
  return playhead_.Done();
}

void Animator::SetTrigger(std::string_view trigger) {
  if (!controller_ || !controller_->HasTrigger(trigger)) {
    // Reported once per name: a sequence that fires it every second would flood the log.
    if (reportedUnknown_.emplace(trigger).second) {
      Engine::Current().log().Error("Animator " + object().Name() + ": controller " +
                                    (name_.empty() ? "(none)" : name_) + " has no trigger \"" +
                                    std::string(trigger) + "\"");
    }
    return;
  }
  // A set: firing a trigger twice before it is taken causes one transition.
  pending_.emplace(trigger);
}

void Animator::SetTriggerPace(std::string_view trigger, float seconds) {
  if (seconds > 0) {
    paces_.insert_or_assign(std::string(trigger), seconds);
  } else if (auto it = paces_.find(trigger); it != paces_.end()) {
    paces_.erase(it);
  }
  // The state already playing changes its speed at once, not only when next entered.
  if (controller_ && state_ >= 0) speed_ = PaceOf(controller_->states[static_cast<size_t>(state_)]);
}

// The speed that fits the state's length into the shortest pace among the triggers leading to it:
// 1.2 s with a pace of 0.4 gives 3. A length within the pace, or one that cannot be found, gives
// 1. How the state was really entered does not matter.
float Animator::PaceOf(const State& state) const {
  if (paces_.empty()) return 1;
  float length = 0;
  if (!state.animation.empty()) {
    if (Skeleton* s = RigPlayer()) {
      auto it = s->rig().animations.find(state.animation);
      if (it != s->rig().animations.end() && it->second) length = it->second->duration;
    }
  } else if (playhead_.clip()) {
    length = playhead_.clip()->duration;
  }
  float speed = 1;
  for (const Transition& t : controller_->transitions) {
    if (t.trigger.empty() || t.to != state.name) continue;
    auto pace = paces_.find(t.trigger);
    if (pace != paces_.end() && length > pace->second) speed = std::max(speed, length / pace->second);
  }
  return speed;
}

// Null when the object has no skeleton, so callers must check.
Skeleton* Animator::RigPlayer() const {
  Skeleton* s = rigPlayer_.Get();
  if (!s || s->IsDestroying()) {
    s = object().GetComponent<Skeleton>().Get();
    rigPlayer_ = Ref<Skeleton>(s);
  }
  return s;
}

void Animator::Enter(int index) {
  // Must come before the new Bind, which reads the targets' present values as rest pose: a pose
  // still applied would be taken for rest, and offsets would pile up from state to state.
  bindings_.Release();
  playhead_ = {};
  state_ = index;
  speed_ = 1;
  if (index < 0) return;
  const State& state = controller_->states[static_cast<size_t>(index)];
  if (!state.animation.empty()) {
    Skeleton* skeleton = RigPlayer();
    if (!skeleton) {
      Engine::Current().log().Error("Animator " + object().Name() + ": state \"" + state.name +
                                    "\" plays a rig animation but the object has no skeleton");
      return;
    }
    // From here on Advance moves the skeleton, until OnDestroy hands it back.
    skeleton->SetDriven(true);
    skeleton->SetAnimation(0, state.animation, state.loop);
    speed_ = PaceOf(state);
    return;
  }
  auto clip = Library::Of(Engine::Current()).GetClip(state.clip);
  if (!clip) return;  // reported by the library; the state still counts as entered
  playhead_ = Playhead(clip, state.loop);
  // Comes after the playhead is set, because PaceOf takes a clip's length from it.
  speed_ = PaceOf(state);
  for (const std::string& missing : bindings_.Bind(*clip, object())) {
    Engine::Current().log().Error("Clip " + state.clip + ": no object \"" + missing + "\" under " +
                                  object().Name());
  }
}

void Animator::TakeTriggeredTransition() {
  if (pending_.empty() || state_ < 0) return;
  const std::string& current = controller_->states[static_cast<size_t>(state_)].name;
  // With several triggers waiting, the order of the controller's transitions decides, not the
  // order of firing. The others stay queued for a later step.
  for (const Transition& t : controller_->transitions) {
    if (t.trigger.empty() || (t.from != current && t.from != Transition::kAnyState)) continue;
    auto it = pending_.find(t.trigger);
    if (it == pending_.end()) continue;
    pending_.erase(it);
    Enter(controller_->StateIndex(t.to));
    return;
  }
}

const Transition* Animator::ExitAtEnd() const {
  return state_ < 0 ? nullptr : exits_[static_cast<size_t>(state_)];
}

void Animator::Advance(float dt) {
  if (!controller_) return;
  // Taken before any time is played, so the triggered state gets the whole frame.
  TakeTriggeredTransition();
  firing_.clear();
  auto collect = [this](const Event& e) { firing_.push_back(e); };
  for (int i = 0; i < kMaxStatesPerStep && state_ >= 0; ++i) {
    const Transition* exit = ExitAtEnd();
    bool onRig = !controller_->states[static_cast<size_t>(state_)].animation.empty();
    Skeleton* skeleton = onRig ? RigPlayer() : nullptr;
    // A change in the pass count is what shows that the clip reached its end; the time left over
    // may be 0 when the end falls exactly on the frame.
    int passesBefore = skeleton ? skeleton->TrackPasses(0) : playhead_.PassesDone();
    // The rig fires its own events; this clip's are collected here. What is left over is
    // in the clip's time: back to the frame's for the next state.
    const float speed = speed_;
    // Example: a frame of 0.1 s at speed 2 plays 0.2 s of clip. If only 0.15 remained, 0.05 is
    // left over, which is 0.025 s of frame time for the next state.
    float left = (skeleton ? skeleton->Advance(dt * speed, exit != nullptr)
                           : playhead_.Advance(dt * speed, collect, exit != nullptr)) /
                 speed;
    int passesAfter = skeleton ? skeleton->TrackPasses(0) : playhead_.PassesDone();
    if (!onRig && playhead_.clip()) bindings_.Apply(*playhead_.clip(), playhead_.Time());
    if (!exit || passesAfter == passesBefore) break;
    Enter(controller_->StateIndex(exit->to));
    dt = left;
    if (dt <= 0) {
      // Show the new state's first pose in this frame.
      if (Skeleton* s = RigPlayer();
          s && state_ >= 0 && !controller_->states[static_cast<size_t>(state_)].animation.empty()) {
        s->Advance(0);
      } else if (playhead_.clip()) {
        bindings_.Apply(*playhead_.clip(), 0);
      }
      break;
    }
  }
  // Handlers may fire triggers or change this very animator: they run after the step.
  std::vector<Event> events;
  // Taken out of the member first, as a handler that calls Advance would clear firing_ during the
  // loop.
  events.swap(firing_);
  Engine& engine = Engine::Current();
  for (const Event& e : events) engine.SendMessage(Object(), e.name, e.argument);
}

// A figure left without its controller goes on moving by itself.
void Animator::OnDestroy() {
  if (Skeleton* s = RigPlayer()) s->SetDriven(false);
}

void Animator::OnAfterFrame() {
  Advance(static_cast<float>(Engine::Current().clock().DeltaTime()));
}

}  // namespace ak::anim
