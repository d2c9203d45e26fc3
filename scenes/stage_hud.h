#pragma once
// The stage's thumb controls, the camera's follow and the moving decorations, added to the
// scene that the stage builder made.
#include "platform/core/ref.h"

namespace ak {

class Engine;

// The pad ("VPad" with its knob "VPadKnob") at the left thumb and the attack button
// ("AttackBtn") at the right, on the heads-up canvas `hud`.
void AddThumbControls(Engine& engine, ObjectRef hud);
// The follow on "Main Camera", a flickering torch by the building and a spinning axe.
void AddCameraAndDecorations(Engine& engine);

}  // namespace ak
