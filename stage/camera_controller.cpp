#include "stage/camera_controller.h"

#include <algorithm>
#include <cmath>

#include "app/object_names.h"
#include "platform/core/engine.h"
#include "platform/core/sim_math.h"
#include "stage/stage_controller.h"

namespace ak {

namespace {
// How far inside the stage's width bounds the camera keeps to, so the view ends at the lane.
constexpr float kEdgeMargin = 6;
// Closer than this the camera simply arrives.
constexpr float kArrived = 0.001f;
}  // namespace

bool CameraController::InBand(float x) const {
  Ref<StageController> stage = StageController::Instance();
  if (!stage) return false;
  const Boundary& bounds = stage->boundary;
  return x >= bounds.minWidth + kEdgeMargin && x <= bounds.maxWidth - kEdgeMargin;
}

void CameraController::OnFirstFrame() {
  playerObj = Engine::Current().Find(kPlayerObject);
  targetX = object().Position().x;
}

void CameraController::OnAfterFrame() {
  if (!playerObj) return;
  const float px = playerObj->Position().x;
  SceneObject& self = object();
  if (!placed_) {
    // After every first frame, so the stage's bounds are set. The stage opens behind its
    // curtain: the first view may stand over the character at once.
    placed_ = true;
    if (InBand(px)) {
      targetX = px;
      self.SetPosition({px, self.Position().y, 0});
    }
    return;
  }
  // No clamping: outside the band the camera heads for where it last followed.
  if (InBand(px)) targetX = px;
  const Vec3 at = self.Position();
  const float gap = targetX - at.x;
  if (gap == 0) return;
  const double dt = Engine::Current().clock().DeltaTime();
  const float eased = gap * (1 - sim::Exp(-static_cast<float>(dt) / kEaseSeconds));
  const float step = std::clamp(eased, -MaxStep(dt), MaxStep(dt));
  const float x = std::abs(gap - step) < kArrived ? targetX : at.x + step;
  self.SetPosition({x, at.y, 0});
}

}  // namespace ak
