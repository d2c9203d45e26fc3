/*
 * Runs the special skill in two parts side by side: a sequence that deals the damage, waits and
 * destroys the object, and a physics step that moves it. OnFirstFrame must fetch the weapon row
 * before it starts the sequence, which takes the damage from that row. Whom it hurts does not
 * depend on where the object flies.
 */
#include "stage/skill_controller.h"

#include <cmath>
#include <numbers>

#include "app/object_names.h"
#include "data/data_controller.h"
#include "data/table_row.h"
#include "platform/core/engine.h"
#include "platform/core/sim_math.h"
#include "stage/camera_shake.h"
#include "stage/enemy_controller.h"
#include "stage/stage_sounds.h"

namespace ak {

namespace {
constexpr double kSkillLife = 4.0;
// The blast that hits the whole field is felt too.
constexpr float kSkillShake = 0.12f;
constexpr float kSkillShakeSeconds = 0.4f;
}  // namespace

void SkillController::OnFirstFrame() {
  Ref<DataController> data = DataController::Instance();
  weaponData = TableRow(data->weaponData, data->selectedChar, "Data/Weapon");
  StageSounds::Play(StageSounds::kSkill);
  CameraShake::ShakeMain(kSkillShake, kSkillShakeSeconds);
  StartSequence(SkillEffect());
}

Sequence SkillController::SkillEffect() {
  // With no row for the chosen character the skill still flies and ends, but hurts nothing.
  if (weaponData) AllEnemyDamage(weaponData->wSuperPower);
  co_await WaitSeconds(kSkillLife);
  Engine::Current().Destroy(Object());
}

void SkillController::AllEnemyDamage(float damage) {
  for (ObjectRef enemy : Engine::Current().FindAllWithTag(kEnemyTag)) {
    // An earlier enemy's death may have taken this one with it.
    if (!enemy) continue;
    if (Ref<EnemyController> controller = enemy->GetComponent<EnemyController>()) {
      controller->GetDamage(damage, enemy->Position());
    }
  }
}

void SkillController::OnPhysicsStep() {
  SkillMovement();
}

void SkillController::SkillMovement() {
  SceneObject& self = object();
  const float radians = self.Rotation() * std::numbers::pi_v<float> / 180.0f;
  Vec3 p = self.Position();
  const auto [sn, cs] = sim::SinCos(radians);
  // The speed is a distance per physics step, not per second: at rotation 0 and speed 0.1, ten
  // steps move x by 1.
  p.x += cs * SkillSpeed;
  p.y += sn * SkillSpeed;
  self.SetPosition(p);
}

}  // namespace ak
