/*
 * Adds a fading sine offset to the camera after each frame's updates and subtracts exactly that
 * offset when the next frame starts. applied_ carries it between the two hooks, so whatever moves
 * the camera in between is kept.
 */
#include "stage/camera_shake.h"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "platform/core/sim_math.h"

namespace ak {

namespace {
// Two unrelated rates, so the camera wanders rather than swings on a line; no random
// numbers, which would shift every seeded run's spawns.
constexpr float kRateX = 29, kRateY = 37;
}  // namespace

void CameraShake::Shake(float amplitude, float seconds) {
  if (amplitude <= 0 || seconds <= 0) return;
  // Strength left in the running shake, falling linearly: 0.4 over 0.5 seconds with 0.25 left
  // counts as 0.2, so a new 0.3 takes over and 0.1 is dropped.
  const float now = length_ > 0 ? amplitude_ * left_ / length_ : 0;
  if (amplitude < now) return;
  amplitude_ = amplitude;
  length_ = left_ = seconds;
}

void CameraShake::ShakeMain(float amplitude, float seconds) {
  if (Ref<CameraShake> shake = Instance()) shake->Shake(amplitude, seconds);
}

void CameraShake::OnFrame() {
  if (applied_ == Vec2{}) return;
  SceneObject& self = object();
  Vec3 p = self.Position();
  self.SetPosition({p.x - applied_.x, p.y - applied_.y, p.z});
  applied_ = {};
}

void CameraShake::OnAfterFrame() {
  if (left_ <= 0) return;
  const float dt = static_cast<float>(Engine::Current().clock().DeltaTime());
  // Stopping at exactly 0 makes the last offset zero, leaving the camera unshifted.
  left_ = std::max(0.0f, left_ - dt);
  phase_ += dt;
  const float size = amplitude_ * left_ / length_;
  const float turn = 2 * std::numbers::pi_v<float>;
  applied_ = {size * sim::Sin(turn * kRateX * phase_), size * sim::Sin(turn * kRateY * phase_ + 1)};
  SceneObject& self = object();
  Vec3 p = self.Position();
  self.SetPosition({p.x + applied_.x, p.y + applied_.y, p.z});
}

}  // namespace ak
