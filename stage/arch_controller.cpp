/*
 * Keeps a building's health and its bar, and shows one of three variants by age. Touching an enemy
 * kills that enemy, takes its power off the health and shakes the camera; at zero or below,
 * destruction begins. The animator is looked up again at each change of age, so the damage and
 * destroy triggers go to the variant in use.
 */
#include "stage/arch_controller.h"

#include <algorithm>
#include <string>

#include "app/object_names.h"
#include "platform/core/number_text.h"
#include "stage/camera_shake.h"
#include "stage/enemy_controller.h"

namespace ak {

namespace {

constexpr float kHitShake = 0.18f;
constexpr float kHitShakeSeconds = 0.35f;

Ref<anim::Animator> AnimatorOf(ObjectRef variant) {
  return variant ? variant->GetComponentInChildren<anim::Animator>(true) : Ref<anim::Animator>();
}

}  // namespace

void ArchController::OnFirstFrame() {
  animator = AnimatorOf(object().Child(0));
  // The full bar is whatever health is set when the first frame comes.
  archMaxHealth = archHealth;
  archHPSlider = object().GetComponentInChildren<ui::Slider>(true);
  if (archHPSlider) {
    archHPSlider->SetRange(0, archMaxHealth);
    archHPSlider->SetValue(archHealth);
  }
}

void ArchController::SetArchAge(int ageIndex) {
  // The index also picks from barAbove, so anything outside 0 to 2 must stop here.
  if (ageIndex < 0 || ageIndex > 2) return;
  animator = AnimatorOf(object().Child(ageIndex));
  const ObjectRef variants[] = {StoneAgeArch, BronzeAgeArch, MiddleAgeArch};
  for (int i = 0; i < 3; ++i) {
    if (variants[i]) variants[i]->SetActive(i == ageIndex);
  }
  // Looks the slider up here too, in case the age is set before OnFirstFrame has stored it.
  if (!archHPSlider) archHPSlider = object().GetComponentInChildren<ui::Slider>(true);
  if (archHPSlider) {
    if (ObjectRef canvas = archHPSlider->object().Parent())
      canvas->SetLocalPosition({barX, barAbove[static_cast<size_t>(ageIndex)], canvas->LocalPosition().z});
  }
}

void ArchController::SetDestroy(bool check) {
  if (!check) return;
  if (animator) animator->SetTrigger("isDestroy");
  Engine::Current().Destroy(Object(), 1.0);
}

void ArchController::OnContactBegin(const Contact& contact) {
  LogInfo("Architecture Crashed: " + contact.otherName);
  if (contact.otherTag != kEnemyTag || !contact.other) return;
  Ref<EnemyController> enemy = contact.other->GetComponent<EnemyController>();
  if (!enemy) return;
  enemy->EnemyDead();
  if (animator) animator->SetTrigger("isDamage");
  archHealth -= enemy->enemyData.ePower;
  LogInfo("Architecture Health: " + NumberText(archHealth));
  // Health itself may go below zero: 10 less a power of 15 leaves -5, the bar shows 0, and the
  // test below still fires.
  if (archHPSlider) archHPSlider->SetValue(std::max(0.0f, archHealth));
  CameraShake::ShakeMain(kHitShake, kHitShakeSeconds);
  if (archHealth <= 0) SetDestroy(true);
}

}  // namespace ak
