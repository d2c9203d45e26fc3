#pragma once
// A controller description: states that each play a clip, transitions between them fired
// by named triggers (from one state or from any state) or by the end of a state's clip.
#include <string>
#include <string_view>
#include <vector>

#include "platform/core/result.h"

namespace ak::anim {

struct State {
  std::string name;
  // Exactly one of the two: a clip resource path played on the object and its children,
  // or a named animation of the object's rig, played on its track 0.
  std::string clip;
  std::string animation;
  bool loop = true;
};

struct Transition {
  static constexpr std::string_view kAnyState = "*";
  std::string from;  // a state name or kAnyState
  std::string to;
  std::string trigger;  // empty: taken when a pass of the state's clip ends
};

struct ControllerDescription {
  std::vector<State> states;
  std::vector<Transition> transitions;  // tried in written order
  std::string defaultState;

  int StateIndex(std::string_view name) const;
  bool HasTrigger(std::string_view trigger) const;
};

Result<ControllerDescription> ParseController(std::string_view text);

}  // namespace ak::anim
