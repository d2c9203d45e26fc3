/*
 * Moves a projectile along its own rotation on each physics step until its flight time ends or it
 * hurts an enemy. A hit passes the player's power to the enemy, plays a sound and marks the
 * projectile spent, which stops both movement and further hits.
 */
#include "stage/bullet_controller.h"

#include <cmath>
#include <numbers>

#include "app/object_names.h"
#include "platform/core/engine.h"
#include "platform/core/sim_math.h"
#include "stage/enemy_controller.h"
#include "stage/player_controller.h"
#include "stage/stage_sounds.h"

namespace ak {

namespace {
constexpr double kFlight = 0.8;
// Not scaled by elapsed time, so the speed depends on the rate of physics steps.
constexpr float kTravelPerStep = 0.3f;
}  // namespace

void BulletController::OnFirstFrame() {
  Engine::Current().Destroy(Object(), kFlight);
}

void BulletController::OnPhysicsStep() {
  if (!spent_) BulletMovement();
}

void BulletController::BulletMovement() {
  SceneObject& self = object();
  // Rotation is in degrees: at 0 a step adds 0.3 to x, at 90 it adds 0.3 to y.
  const float radians = self.Rotation() * std::numbers::pi_v<float> / 180.0f;
  Vec3 p = self.Position();
  const auto [sn, cs] = sim::SinCos(radians);
  p.x += cs * kTravelPerStep;
  p.y += sn * kTravelPerStep;
  self.SetPosition(p);
}

void BulletController::OnContactBegin(const Contact& contact) {
  if (spent_) return;
  LogInfo("Hit: " + contact.otherName);
  if (contact.otherTag != kEnemyTag || !contact.other) return;
  Ref<EnemyController> enemy = contact.other->GetComponent<EnemyController>();
  Ref<PlayerController> player = PlayerController::Instance();
  // Returning here leaves the projectile unspent, so it flies on.
  if (!enemy || !player) return;
  Vec3 at = contact.other->Position();
  // The first contact point is preferred; the enemy's own position stands in when there is none.
  if (!contact.points.empty()) at = {contact.points[0].x, contact.points[0].y, 0};
  enemy->GetDamage(player->charData.cPower, {at.x, at.y, 0});
  StageSounds::Play(StageSounds::kHit);
  spent_ = true;
  Engine::Current().Destroy(Object());
}

}  // namespace ak
