#pragma once
// A pause scope: the part of a scene that stands still while the scope is held. Held, its
// objects' components get no physics-step, frame, after-frame or contact calls, their timed
// sequences are not resumed and their delayed destructions wait; the scope's own clock stops,
// so every wait measured in it resumes exactly where it was once the scope is let go.
//
// An object joins the scope of its parent when it is made; one made without a parent joins
// the scene's scope (Engine::SetScenePauseScope), if there is one. Scopes end with the scene.
#include <cstdint>

namespace ak {

struct PauseScope {
  uint32_t index = 0;  // 0: in no scope, never held
  explicit operator bool() const { return index != 0; }
  friend bool operator==(PauseScope, PauseScope) = default;
};

}  // namespace ak
