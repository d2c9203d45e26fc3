/*
 * Turns the text of a controller into a ControllerDescription, or into the first error met. States
 * are read before anything else, because the default state and the ends of each transition are
 * then looked up among them. After a successful parse the default and every transition target name
 * a listed state, so StateIndex finds them.
 */
#include "platform/anim/controller.h"

#include "platform/anim/json_read.h"

namespace ak::anim {

// A linear scan in written order; -1 means no such state. ParseController also calls it on the
// half-built list, where a hit means the name is already taken.
int ControllerDescription::StateIndex(std::string_view name) const {
  for (size_t i = 0; i < states.size(); ++i) {
    if (states[i].name == name) return static_cast<int>(i);
  }
  return -1;
}

// An empty trigger marks a transition taken at a clip's end, so asking for "" answers false even
// when such transitions exist.
bool ControllerDescription::HasTrigger(std::string_view trigger) const {
  for (const Transition& t : transitions) {
    if (!t.trigger.empty() && t.trigger == trigger) return true;
  }
  return false;
}

namespace {

Result<State> StateFromJson(const detail::Json& s, size_t index) {
  std::string where = "state " + std::to_string(index) + ": ";
  if (!s.is_object()) return Error{where + "must be an object", ErrorKind::kDamaged};
  State state;
  auto name = detail::RequiredString(s, "name");
  auto clip = detail::String(s, "clip", "");
  auto animation = detail::String(s, "animation", "");
  auto loop = detail::Bool(s, "loop", true);
  // All four fields are read first, then the first failure in this order is returned. The values
  // may be dereferenced only after this loop.
  for (const Error* e : {name ? nullptr : &name.error(), clip ? nullptr : &clip.error(),
                         animation ? nullptr : &animation.error(), loop ? nullptr : &loop.error()}) {
    if (e) return e->Within(where);
  }
  // Equal emptiness means both or neither were given. A clip "a" with no animation compares false
  // with true and passes; an empty string counts as not given.
  if (clip->empty() == animation->empty()) {
    return Error{where + "needs either a \"clip\" path or a rig \"animation\" name", ErrorKind::kDamaged};
  }
  state.name = *name;
  state.clip = *clip;
  state.animation = *animation;
  state.loop = *loop;
  return state;
}

}  // namespace

Result<ControllerDescription> ParseController(std::string_view text) {
  AK_TRY(json, detail::ParseJson(text));
  const detail::Json& root = json;
  if (!root.is_object()) return Error{"a controller must be a JSON object", ErrorKind::kDamaged};
  ControllerDescription c;
  auto states = root.find("states");
  if (states == root.end() || !states->is_array() || states->empty()) {
    return Error{"\"states\" must list at least one state", ErrorKind::kDamaged};
  }
  for (size_t i = 0; i < states->size(); ++i) {
    AK_TRY(state, StateFromJson((*states)[i], i));
    if (c.StateIndex(state.name) >= 0)
      return Error{"state \"" + state.name + "\" is listed twice", ErrorKind::kDamaged};
    c.states.push_back(std::move(state));
  }
  // The first listed state is the default when none is named; front() is valid because an empty
  // list was refused above.
  AK_TRY(defaultState, detail::String(root, "default", c.states.front().name));
  if (c.StateIndex(defaultState) < 0)
    return Error{"default state \"" + defaultState + "\" is not a state", ErrorKind::kDamaged};
  c.defaultState = defaultState;
  if (auto transitions = root.find("transitions"); transitions != root.end()) {
    if (!transitions->is_array()) return Error{"\"transitions\" must be an array", ErrorKind::kDamaged};
    for (size_t i = 0; i < transitions->size(); ++i) {
      const detail::Json& t = (*transitions)[i];
      std::string where = "transition " + std::to_string(i) + ": ";
      if (!t.is_object()) return Error{where + "must be an object", ErrorKind::kDamaged};
      auto from = detail::RequiredString(t, "from");
      auto to = detail::RequiredString(t, "to");
      auto trigger = detail::String(t, "trigger", "");
      if (!from) return from.error().Within(where);
      if (!to) return to.error().Within(where);
      if (!trigger) return trigger.error().Within(where);
      bool any = *from == Transition::kAnyState;
      if (!any && c.StateIndex(*from) < 0)
        return Error{where + "no state \"" + *from + "\"", ErrorKind::kDamaged};
      if (c.StateIndex(*to) < 0) return Error{where + "no state \"" + *to + "\"", ErrorKind::kDamaged};
      // Without a trigger a transition waits for the end of its from state's clip, and "*" names
      // no single state.
      if (any && trigger->empty())
        return Error{where + "a transition from any state needs a trigger", ErrorKind::kDamaged};
      c.transitions.push_back({*from, *to, *trigger});
    }
  }
  return c;
}

}  // namespace ak::anim
