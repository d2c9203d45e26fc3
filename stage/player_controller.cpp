/*
 * Runs the character as a small state machine in playerState, which attacks, hits, recovery and
 * death check before they change it. SetPlayer must come first in an age, as it loads the
 * character and weapon rows, builds the model and sets the health the rest works on. Health lives
 * in charData.cHealth with a copy in currentHealth, because reloading the row overwrites the
 * first. Death and the skill button reach the stage through StageController, whose state machine
 * acts on GameOver.
 */
#include "stage/player_controller.h"

#include <cmath>
#include <numbers>
#include <string>

#include "app/object_names.h"
#include "data/data_controller.h"
#include "data/table_row.h"
#include "platform/core/engine.h"
#include "platform/core/number_text.h"
#include "platform/core/platform_info.h"
#include "platform/core/sim_math.h"
#include "platform/input/input_system.h"
#include "stage/profile_controller.h"
#include "stage/stage_controller.h"
#include "stage/stage_queries.h"
#include "stage/vpad_controller.h"

namespace ak {

namespace {

constexpr float kModelDrop = 1.0f;
// Distance moved back per physics step while the character is outside the bounds.
constexpr float kPushBack = 0.1f;
// Depths the character takes when pushed back from the top and bottom edges.
constexpr float kTopEdgeDepth = 3.5f;
constexpr float kBottomEdgeDepth = 0.5f;
constexpr double kUpgradeEffectLife = 1.0;
constexpr float kSkillBehind = 5.0f;
constexpr float kSkillY = 0.0f;
constexpr float kSkillZ = 1.0f;

void HideUpgradeGroup() {
  Ref<StageController> stage = StageController::Instance();
  if (stage && stage->upgradeGroup) stage->upgradeGroup->SetActive(false);
}

void Trigger(const Ref<anim::Animator>& animator, const char* trigger) {
  if (animator) animator->SetTrigger(trigger);
}

}  // namespace

void PlayerController::OnFirstFrame() {
  LogInfo("Player Ready");
  moveVector = {0, 0, 0};
  healthSlider = object().GetComponentInChildren<ui::Slider>(true);
}

// Refills charData from the table, so the power bonus is worked out afresh and does not pile up: a
// row power of 10 gives 13 at level 1 and 16 at level 2. The health goes back to the row's full
// value, so a caller in mid-run must restore it. A missing row leaves charData as it was.
void PlayerController::SetCharData(int32_t index, int32_t level) {
  const CharacterData* row = TableRow(DataController::Instance()->charData, index, "Data/Char");
  if (!row) return;
  charData.cName = row->cName;
  charData.cType = row->cType;
  charData.cSpeed = row->cSpeed;
  charData.cHealth = row->cHealth;
  charData.cRecovery = row->cRecovery;
  charData.cPower = row->cPower + 3.0f * static_cast<float>(level);
}

void PlayerController::SetWeaponData(int32_t index) {
  if (const WeaponData* row = TableRow(DataController::Instance()->weaponData, index, "Data/Weapon")) {
    weaponData = *row;
  }
}

void PlayerController::SetPlayer(int32_t charIndex, int32_t ageIndex) {
  Engine& engine = Engine::Current();
  SceneObject& self = object();
  if (ageIndex < 1) {
    playerData.GameScore = 0;
  } else if (ObjectRef previous = self.Child(2)) {
    // Child 2 is taken for the model of the age before, so adding or moving children of this
    // object changes what is destroyed here.
    engine.Destroy(previous);
  }

  SetCharData(charIndex, playerData.Level);
  // The weapon table is read with the character's index, so the rows of both tables must keep the
  // same order.
  SetWeaponData(charIndex);
  playerMaxHealth = charData.cHealth;
  currentHealth = charData.cHealth;

  const std::string age = std::to_string(ageIndex);
  const std::string modelPath = "Objects/Player/" + charData.cName + "_" + age;
  playerTransform = {};
  if (const ObjectTemplate* model = engine.templates().Find(modelPath)) {
    Vec3 at = self.Position();
    playerTransform =
        engine.Instantiate(*model, {at.x, at.y - kModelDrop, at.z}, self.Rotation(), self.Ref());
  } else {
    LogError("PlayerController: no model template at " + modelPath);
  }

  const std::string weaponPath = "Objects/Player/" + weaponData.wName + "_" + age;
  // Cleared first, so that a missing template leaves nothing to throw rather than the last age's
  // projectile; FireBullet then returns at once.
  weaponObj = nullptr;
  if (const ObjectTemplate* weapon = engine.templates().Find(weaponPath)) {
    weaponObj = std::make_shared<const ObjectTemplate>(*weapon);
    LogInfo(weaponObj->name);
  } else {
    LogError("PlayerController: no projectile template at " + weaponPath);
  }

  firePoint = self.FindChild(kFirePoint);
  playerState = PlayerState::Idle;
  playerAnimator = playerTransform ? playerTransform->GetComponentInChildren<anim::Animator>() : nullptr;
  // A throw comes part-way into the attack and each new attack starts it again: a weapon
  // quicker than the animation would never reach its throw unless the animation keeps up.
  if (playerAnimator) playerAnimator->SetTriggerPace("isFire", weaponData.wDelay);

  if (healthSlider) {
    healthSlider->SetRange(healthSlider->Min(), charData.cHealth);
    healthSlider->SetValue(charData.cHealth);
    healthSlider->object().SetActive(false);
  }
  audioSource = self.GetComponent<AudioSource>();
  SkillTimeChecker();
}

void PlayerController::OnFrame() {
  if (IsAndroid()) return;
  if (Input::GetKeyDown(Key::kSpace)) StartAttack();
  if (Input::GetKeyUp(Key::kSpace)) StopAttack();
}

void PlayerController::OnPhysicsStep() {
  if (StagePlaying()) PlayerMovement();
}

// Input moves the character only from inside the bounds. A step may carry it just past an edge;
// the next step then ignores the input and pushes it back.
void PlayerController::PlayerMovement() {
  // The phone steers by the on-screen pad; every other platform by the input axes, or by
  // the pad while a pointer holds it.
  float h = 0, v = 0;
  Ref<VPadController> pad = VPadController::Instance();
  if (IsAndroid() || (pad && pad->Held())) {
    if (pad) {
      h = pad->inputVector.x;
      v = pad->inputVector.y;
    }
  } else {
    h = Input::GetAxis("Horizontal");
    v = Input::GetAxis("Vertical");
  }

  SceneObject& self = object();
  Vec3 p = self.Position();
  // Depth follows height: at y -3 the depth is -1, and a character higher up stands further back.
  // It is read before the move, so it trails the new height by one step.
  const float zd = p.y + 2;

  const float length = std::sqrt(h * h + v * v);
  // Only the direction counts: input (1, 1) becomes about (0.71, 0.71), so a diagonal is no faster
  // than a straight move. Zero length is kept apart to avoid dividing by zero.
  moveVector = length > 0 ? Vec3{h / length, v / length, 0} : Vec3{0, 0, 0};

  const Boundary& b = StageController::Instance()->boundary;
  if (p.x >= b.minWidth && p.x <= b.maxWidth && p.y >= b.minHeight && p.y <= b.maxHeight) {
    const float travel = charData.cSpeed * static_cast<float>(Engine::Current().clock().PhysicsStep());
    const float radians = self.Rotation() * std::numbers::pi_v<float> / 180.0f;
    const auto [s, c] = sim::SinCos(radians);
    p.x += (moveVector.x * c - moveVector.y * s) * travel;
    p.y += (moveVector.x * s + moveVector.y * c) * travel;
    p.z = zd;
  } else if (p.y >= b.maxHeight) {
    // One edge is handled per step, top and bottom before the sides: past the top right corner the
    // character first comes down, then left.
    p.y -= kPushBack;
    p.z = kTopEdgeDepth;
  } else if (p.y <= b.minHeight) {
    p.y += kPushBack;
    p.z = kBottomEdgeDepth;
  } else if (p.x >= b.maxWidth) {
    p.x -= kPushBack;
    p.z = zd;
  } else {
    p.x += kPushBack;
    p.z = zd;
  }
  self.SetPosition(p);
}

void PlayerController::StartAttack() {
  // A call during Attack is ignored, as it would start a second throwing loop and lose the handle
  // of the first.
  if (!StagePlaying() || playerState == PlayerState::Attack || playerState == PlayerState::Crash) return;
  fireSequence = StartSequence(FireWeapon());
  playerState = PlayerState::Attack;
}

void PlayerController::StopAttack() {
  StopSequence(fireSequence);
  fireSequence = {};
  if (playerState != PlayerState::Die) playerState = PlayerState::Idle;
}

// Only sets the rhythm; FireBullet makes the projectile. The loop has no end of its own and runs
// until its sequence is stopped.
Sequence PlayerController::FireWeapon() {
  LogInfo("Fire Weapon: " + weaponData.wName);
  for (;;) {
    Trigger(playerAnimator, "isFire");
    co_await WaitSeconds(weaponData.wDelay);
  }
}

void PlayerController::FireBullet() {
  if (!weaponObj || !firePoint) return;
  Engine::Current().Instantiate(*weaponObj, firePoint->Position(), 0);
}

void PlayerController::GetDamage(float damage) {
  // While the state stays Crash, further hits are dropped: with cRecovery 2, a hit one second
  // after the last costs no health.
  if (playerState == PlayerState::Crash || playerState == PlayerState::Die) return;
  playerState = PlayerState::Crash;
  if (healthSlider) healthSlider->object().SetActive(true);
  Trigger(playerAnimator, "isDamage");

  charData.cHealth -= damage;
  if (healthSlider) healthSlider->SetValue(charData.cHealth);
  currentHealth = charData.cHealth;
  LogInfo("Player Health: " + NumberText(charData.cHealth));

  if (charData.cHealth <= 0) {
    PlayerDead();
  } else {
    StartSequence(CrashTimeCheck());
  }
}

Sequence PlayerController::CrashTimeCheck() {
  co_await WaitSeconds(charData.cRecovery);
  LogInfo("Crash time is finished");
  if (playerState != PlayerState::Die) playerState = PlayerState::Idle;
}

void PlayerController::PlayerDead() {
  if (playerState == PlayerState::Die) return;
  LogInfo("Game is over");
  Trigger(playerAnimator, "isDead");
  playerState = PlayerState::Die;
  // Written straight into the stage's state; its next state step stops the spawning and shows the
  // popup. The check for Die above keeps a second call from doing this again.
  if (Ref<StageController> stage = StageController::Instance()) stage->stageState = StageState::GameOver;
}

void PlayerController::SkillLaunch() {
  if (PlayerSkill) {
    // The skill flies along a fixed line of the stage, whatever the character's height.
    Engine::Current().Instantiate(*PlayerSkill, {object().Position().x - kSkillBehind, kSkillY, kSkillZ},
                                  object().Rotation());
  }
  if (Ref<StageController> stage = StageController::Instance()) stage->SetSkillEnable(false);
  SkillTimeChecker();
}

void PlayerController::UpgradeEffect(const std::shared_ptr<const ObjectTemplate>& effect) {
  if (!effect) return;
  Engine& engine = Engine::Current();
  SceneObject& self = object();
  // An overlay: just above the character's feet line and nearer the camera.
  const Vec3 at = self.Position();
  ObjectRef made = engine.Instantiate(*effect, {at.x, at.y + 0.2f, at.z - 0.1f}, self.Rotation(), self.Ref());
  engine.Destroy(made, kUpgradeEffectLife);
}

void PlayerController::PlayerPowUpgrade() {
  LogInfo("Player Power UP!!");
  if (audioSource) audioSource->PlayOneShot("Audio/PowerUp", audioVolume);
  UpgradeEffect(powUPEffect);
  playerData.Level += 1;
  if (Ref<ProfileController> profile = ProfileController::Instance())
    profile->SetPlayerLevel(playerData.Level);
  SetCharData(DataController::Instance()->selectedChar, playerData.Level);
  // SetCharData has just filled the health up; this puts back what was left, so the power choice
  // does not heal. With 40 of 100 left it stays 40.
  charData.cHealth = currentHealth;
  // Experience beyond the threshold is dropped, not carried over to the next level.
  playerData.EXP = 0;
  HideUpgradeGroup();
}

void PlayerController::PlayerHPUpgrade() {
  LogInfo("Player Health UP!!");
  if (audioSource) audioSource->PlayOneShot("Audio/HpUp", audioVolume);
  UpgradeEffect(hpUPEffect);
  charData.cHealth = playerMaxHealth;
  if (healthSlider) healthSlider->SetValue(charData.cHealth);
  currentHealth = charData.cHealth;
  playerData.EXP = 0;
  HideUpgradeGroup();
}

void PlayerController::SkillTimeChecker() {
  StartSequence(SkillTimeCheck(weaponData.wSuperDelay));
}

Sequence PlayerController::SkillTimeCheck(float delayTime) {
  co_await WaitSeconds(delayTime);
  if (Ref<StageController> stage = StageController::Instance()) stage->SetSkillEnable(true);
}

}  // namespace ak
