/*
 * Runs one enemy from its table row to its removal. SetEnemy comes first: it copies the row,
 * raised by level, into enemyData, hangs the model under the root and fills the health bar.
 * Physics steps then walk it, contacts with the character start and stop its attack sequence, and
 * GetDamage drains enemyData.eHealth. It ends either in EnemyDead, which pays score and
 * experience, or in EnemyOut, which hurts the character instead; enemyState and gone_ turn away
 * steps and hits that come after.
 */
#include "stage/enemy_controller.h"

#include <cmath>
#include <numbers>

#include "app/object_names.h"
#include "data/data_controller.h"
#include "data/table_row.h"
#include "platform/core/engine.h"
#include "platform/core/sim_math.h"
#include "platform/render/camera.h"
#include "stage/enemy_feedback.h"
#include "stage/player_controller.h"
#include "stage/saturating.h"
#include "stage/stage_controller.h"
#include "stage/stage_queries.h"

namespace ak {

namespace {

constexpr int32_t kFirstBossIndex = 3;
// Bars sit just above the heads of the figures, which stand 1.0 below the enemy's origin.
constexpr float kBarHeight = 2.0f;
constexpr float kBossBarHeight = 3.5f;
// Overlays lie this much nearer the camera than their owner.
constexpr float kOverlayNearer = 0.1f;
constexpr float kWalkPerStep = 0.01f;
constexpr float kOutBeyondEdge = 3.0f;
constexpr float kWalkOutDamage = 10.0f;
// Outlasts EnemyFeedback::kFadeTo (0.95), so the figure has faded before its object is removed.
constexpr double kDeadLinger = 1.0;
constexpr double kHitEffectLife = 0.5;

}  // namespace

// Fills this enemy's own copy, so later damage never touches the shared table. Level adds 2 to
// power and health and 10 to score: a row with power 5 and health 20 at level 3 gives 11, 26 and
// 30 extra score. A missing row leaves enemyData as it was.
void EnemyController::SetEnemyData(int32_t index, int32_t level) {
  const EnemyData* row = TableRow(DataController::Instance()->enemyData, index, "Data/Enemy");
  if (!row) return;
  enemyData.eLevel = static_cast<float>(level);
  enemyData.eName = row->eName;
  enemyData.eType = row->eType;
  enemyData.ePower = row->ePower + 2.0f * static_cast<float>(level);
  enemyData.eSpeed = row->eSpeed;
  enemyData.eHealth = row->eHealth + 2.0f * static_cast<float>(level);
  enemyData.eDelay = row->eDelay;
  enemyData.eEXP = row->eEXP;
  // Widened to 64 bits before multiplying, so a huge level cannot overflow the product.
  enemyData.eScore = SaturatingAdd(row->eScore, 10 * int64_t{level});
}

void EnemyController::SetEnemy(int32_t enemyIndex, int32_t level) {
  SetEnemyData(enemyIndex, level);
  // Without its row the enemy has no name to find a model by: it stays as made.
  if (enemyData.eName.empty()) return;

  Engine& engine = Engine::Current();
  SceneObject& root = object();
  const std::string modelPath = "Objects/Enemy/" + enemyData.eName;
  const ObjectTemplate* model = engine.templates().Find(modelPath);
  if (!model) {
    LogError("Enemy " + enemyData.eName + ": no model template at " + modelPath);
    return;
  }
  Vec3 at = root.Position();
  enemyTransform = engine.Instantiate(*model, {at.x + 0.3f, at.y - 1.0f, at.z}, root.Rotation(), root.Ref());
  if (!enemyTransform) return;

  enemyState = EnemyState::Idle;
  enemyAnimator = root.GetComponentInChildren<anim::Animator>();

  // The root's template must keep its canvas as child 0, with the ordinary bar as the canvas's
  // child 0 and the boss bar as child 1. The model joined the same root just above, so it must not
  // take that first place.
  ObjectRef canvasObject = root.Child(0);
  enemyCanvas = canvasObject->GetComponent<ui::Canvas>();
  if (ObjectRef camera = engine.Find(Camera::kMainName))
    enemyCanvas->SetCamera(camera->GetComponent<Camera>());

  // The index picks the bar, while the camera shake and the clearing of the stage go by eType. The
  // last phase's stream renames eType to "Crazy" after this call, so its enemies of index 3 and up
  // show the boss bar yet do not clear the stage when they die.
  const bool boss = enemyIndex >= kFirstBossIndex;
  ObjectRef bar = canvasObject->Child(boss ? 1 : 0);
  ObjectRef otherBar = canvasObject->Child(boss ? 0 : 1);
  canvasObject->SetPosition({at.x, at.y + (boss ? kBossBarHeight : kBarHeight), at.z - kOverlayNearer});
  otherBar->SetActive(false);

  enemyHPSlider = bar->GetComponent<ui::Slider>();
  enemyHPSlider->SetRange(enemyHPSlider->Min(), enemyData.eHealth);
  enemyHPSlider->SetValue(enemyData.eHealth);
}

void EnemyController::OnFirstFrame() {
  LogInfo("Enemy is ready");
}

void EnemyController::OnFrame() {
  // The touch may outlast the character's life, so the attack is ended here without waiting for
  // the contact to end.
  if (enemyState == EnemyState::Attack && CharacterDead()) StopAttacking();
}

void EnemyController::OnPhysicsStep() {
  if (enemyState == EnemyState::Dead || gone_ || !StagePlaying()) return;
  EnemyMovement();
}

void EnemyController::EnemyMovement() {
  SceneObject& root = object();
  const float radians = root.Rotation() * std::numbers::pi_v<float> / 180.0f;
  // Distance per physics step, not per second: speed 2 moves 0.02 a step, straight left when the
  // root's rotation is 0. Attacking does not halt the walk.
  const float distance = kWalkPerStep * enemyData.eSpeed;
  Vec3 p = root.Position();
  const auto [sn, cs] = sim::SinCos(radians);
  p.x -= cs * distance;
  p.y -= sn * distance;
  root.SetPosition(p);

  const float outAt = StageController::Instance()->boundary.minWidth - kOutBeyondEdge;
  if (p.x <= outAt) EnemyOut();
}

void EnemyController::EnemyOut() {
  gone_ = true;
  LogInfo(enemyData.eName + ": OUT");
  if (Ref<PlayerController> player = PlayerController::Instance()) player->GetDamage(kWalkOutDamage);
  // A boss that walks out still ends its age, or a run whose building has fallen would
  // wait for a boss that never comes; unless those ten were the character's last.
  if (enemyData.eType == "Boss") {
    Ref<StageController> stage = StageController::Instance();
    if (stage && stage->stageState == StageState::Playing) stage->stageState = StageState::Clear;
  }
  StopSequence(attackSequence);
  if (Ref<BoxCollider> collider = object().GetComponent<BoxCollider>()) collider->SetEnabled(false);
  Engine::Current().Destroy(Object());
}

void EnemyController::EnemyAttack() {
  // Contacts call this on each step of touching; the Attack state keeps a second sequence from
  // starting beside the first.
  if (CharacterDead() || enemyState == EnemyState::Attack) return;
  enemyState = EnemyState::Attack;
  if (enemyAnimator) enemyAnimator->SetTrigger("isAttack");
  attackSequence = StartSequence(EnemyAttackSequence(enemyData.eDelay));
}

// Strikes before the first wait, so a delay of 2 lands blows at 0, 2 and 4 seconds. The loop has
// no exit of its own and runs until its handle is stopped.
Sequence EnemyController::EnemyAttackSequence(float delay) {
  for (;;) {
    if (enemyAnimator) enemyAnimator->SetTrigger("isAttack");
    if (Ref<PlayerController> player = PlayerController::Instance()) player->GetDamage(enemyData.ePower);
    co_await WaitSeconds(delay);
  }
}

void EnemyController::StopAttacking() {
  StopSequence(attackSequence);
  attackSequence = {};
  // A contact can end after the enemy has died; going back to Idle then would let the body walk
  // and be hit again.
  if (enemyState != EnemyState::Dead) enemyState = EnemyState::Idle;
}

void EnemyController::EnemyStopAttack() {
  StopAttacking();
}

void EnemyController::OnContactBegin(const Contact& contact) {
  // The step a touch begins counts as a step of touching.
  OnContactStay(contact);
}

void EnemyController::OnContactStay(const Contact& contact) {
  if (gone_ || contact.otherTag != kPlayerTag) return;
  EnemyAttack();
}

void EnemyController::OnContactEnd(const Contact& contact) {
  if (contact.otherTag != kPlayerTag) return;
  StopAttacking();
}

void EnemyController::GetDamage(float damage, Vec3 hitPos) {
  if (enemyState == EnemyState::Dead || gone_) return;
  SceneObject& root = object();
  if (hitEffect) {
    Engine& engine = Engine::Current();
    ObjectRef effect = engine.Instantiate(
        *hitEffect, {hitPos.x, hitPos.y, root.Position().z - kOverlayNearer}, root.Rotation());
    engine.Destroy(effect, kHitEffectLife);
  }
  if (Ref<EnemyFeedback> feedback = root.GetComponent<EnemyFeedback>())
    feedback->Hit(damage, hitPos, enemyData.eType == "Boss");
  // The same field that set the bar's maximum now holds what is left: 10 health hit for 4 three
  // times goes 6, 2, -2, and the third hit kills.
  enemyData.eHealth -= damage;
  if (enemyHPSlider) enemyHPSlider->SetValue(enemyData.eHealth);
  if (enemyAnimator) enemyAnimator->SetTrigger("isDamage");
  if (enemyData.eHealth <= 0) EnemyDead();
}

void EnemyController::EnemyDead() {
  if (gone_) return;
  if (enemyAnimator) enemyAnimator->SetTrigger("isDead");
  // Leaving Attack always ends the attack.
  StopSequence(attackSequence);
  attackSequence = {};
  enemyState = EnemyState::Dead;
  if (Ref<EnemyFeedback> feedback = object().GetComponent<EnemyFeedback>()) feedback->Died();
  LogInfo(enemyData.eName + ": Dead");
  if (Ref<StageController> stage = StageController::Instance()) {
    stage->StatsUpdate(enemyData.eScore, enemyData.eEXP);
  }
  // The body stays for kDeadLinger while it falls and fades, so its collider goes now to keep it
  // from touching anything meanwhile.
  if (Ref<BoxCollider> collider = object().GetComponent<BoxCollider>()) collider->SetEnabled(false);
  if (enemyData.eType == "Boss") {
    if (Ref<StageController> stage = StageController::Instance()) stage->stageState = StageState::Clear;
  }
  Engine::Current().Destroy(Object(), kDeadLinger);
}

}  // namespace ak
