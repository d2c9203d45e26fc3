#include "stage/camera_controller.h"

#include "platform/core/engine.h"
#include "stage/stage_controller.h"

namespace ak {

namespace {
// How far inside the stage's width bounds the camera keeps to, so the view ends at the lane.
constexpr float kEdgeMargin = 6;
}  // namespace

void CameraController::OnFirstFrame() {
  playerObj = Engine::Current().Find("Player");
}

void CameraController::OnAfterFrame() {
  if (!playerObj) return;
  Ref<StageController> stage = StageController::Instance();
  if (!stage) return;
  const float px = playerObj->Position().x;
  const Boundary& bounds = stage->boundary;
  // No clamping: outside the band the camera simply holds its last place.
  if (px < bounds.minWidth + kEdgeMargin || px > bounds.maxWidth - kEdgeMargin) return;
  SceneObject& self = object();
  self.SetPosition({px, self.Position().y, 0});
}

}  // namespace ak
