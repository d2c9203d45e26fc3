#pragma once
// The animation controller of a model: plays the clip of its current state, moves between
// states on named triggers and at clip ends, and turns the clips' events into operations
// on the model's components (Component::Receive).
#include <map>
#include <memory>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "platform/anim/bindings.h"
#include "platform/anim/controller.h"
#include "platform/anim/playhead.h"
#include "platform/core/component.h"
#include "platform/core/ref.h"

namespace ak::anim {

class Skeleton;

class Animator : public Component {
 public:
  // The controller's resource path, read when the animator is created.
  std::string controllerPath;

  // Replaces the controller and enters its default state; `name` goes into error lines.
  void SetController(std::shared_ptr<const ControllerDescription> controller, std::string name);
  // The controller at a resource path; one that cannot be read leaves none (logged).
  void SetController(std::string_view path);

  // Asks for the transition this trigger fires; it is taken in this frame's animation step
  // (after the per-frame hooks and sequences) and the trigger is used up by it. A trigger
  // that the current state cannot take yet waits for a state that can.
  void SetTrigger(std::string_view trigger);
  bool IsTriggerSet(std::string_view trigger) const { return pending_.contains(std::string(trigger)); }
  // Plays the states that `trigger` enters fast enough to end within `seconds` (never slower
  // than authored), so an action asked for that often plays out, events and all, each time.
  // 0 or less plays them as authored again.
  void SetTriggerPace(std::string_view trigger, float seconds);
  // How fast the current state plays: 1 as authored.
  float Speed() const { return speed_; }

  // Empty without a controller.
  const std::string& CurrentState() const;
  float StateTime() const { return playhead_.Time(); }
  // True once a state that does not loop has played to its end.
  bool StateDone() const;

  // Moves the animation on by `dt` seconds; the engine calls it once per frame.
  void Advance(float dt);

 protected:
  void OnCreate() override;
  void OnAfterFrame() override;
  void OnDestroy() override;

 private:
  void Enter(int state);
  void TakeTriggeredTransition();
  const Transition* ExitAtEnd() const;
  Skeleton* RigPlayer() const;
  void FireEvents();
  float PaceOf(const State& state) const;

  std::shared_ptr<const ControllerDescription> controller_;
  std::string name_;
  int state_ = -1;
  Playhead playhead_;
  Bindings bindings_;
  std::set<std::string, std::less<>> pending_;
  std::set<std::string, std::less<>> reportedUnknown_;
  std::map<std::string, float, std::less<>> paces_;  // by trigger: seconds its states may last
  float speed_ = 1;
  std::vector<Event> firing_;
  std::vector<const Transition*> exits_;  // by state: the transition taken at its clip's end
  mutable Ref<Skeleton> rigPlayer_;       // found once, looked for again if it goes
};

}  // namespace ak::anim
