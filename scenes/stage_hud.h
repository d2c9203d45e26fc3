#pragma once
// The stage's thumb controls, the camera's follow and the moving decorations, added to the
// scene that the stage builder made.
#include "platform/core/ref.h"

namespace ak {

class Engine;

// The pad ("VPad" with its knob "VPadKnob") at the left thumb and the attack button
// ("AttackBtn") at the right, on the heads-up canvas `hud`.
void AddThumbControls(Engine& engine, ObjectRef hud);
// The follow and the shake on "Main Camera", a flickering torch by the building and a
// spinning axe.
void AddCameraAndDecorations(Engine& engine);
// What the player reads and hears of the fight, added once the scene's interface is made:
// outlines on every text of the heads-up display and the banner, the health bars beside the
// portrait and over the building, the keys on the skill and upgrade buttons, and the
// stage's own cue sounds.
void AddStageFeedback(Engine& engine);
// The floating damage number and the death's dust, which enemies make.
void RegisterFeedbackTemplates(Engine& engine);
// An outline as thick as a text of this size needs to read on the brightest sky.
float OutlineFor(float fontSize);

}  // namespace ak
