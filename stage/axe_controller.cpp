#include "stage/axe_controller.h"

#include <cmath>

#include "platform/core/object.h"

namespace ak {

void AxeController::OnFrame() {
  SceneObject& self = object();
  // Rotation is counter-clockwise with y up, so clockwise on screen is negative. Kept
  // within one turn so a long run does not lose precision.
  self.SetLocalRotation(std::remainder(self.LocalRotation() - kDegreesPerFrame, 360.0f));
}

}  // namespace ak
