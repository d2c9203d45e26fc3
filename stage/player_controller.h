#pragma once
// The player character on "Player": builds its model for each age, moves within the stage
// bounds, throws in the weapon's rhythm, takes hits with a recovery time and ends the run.
#include <memory>

#include "app/singleton.h"
#include "data/records.h"
#include "platform/anim/animator.h"
#include "platform/audio/audio_source.h"
#include "platform/core/object_template.h"
#include "platform/ui/slider.h"
#include "stage/player_state.h"

namespace ak {

class PlayerController : public Singleton<PlayerController> {
 public:
  PlayerState playerState = PlayerState::Idle;
  PlayerData playerData;
  CharacterData charData;
  WeaponData weaponData;
  Vec3 moveVector;
  ObjectRef playerTransform;
  std::shared_ptr<const ObjectTemplate> weaponObj;
  ObjectRef firePoint;
  float playerMaxHealth = 0;
  float currentHealth = 0;
  SequenceHandle fireSequence;
  Ref<ui::Slider> healthSlider;
  Ref<anim::Animator> playerAnimator;
  // Assigned in the stage scene.
  std::shared_ptr<const ObjectTemplate> powUPEffect;
  std::shared_ptr<const ObjectTemplate> hpUPEffect;
  std::shared_ptr<const ObjectTemplate> PlayerSkill;
  Ref<AudioSource> audioSource;
  float audioVolume = 0.5f;

  void SetPlayer(int32_t charIndex, int32_t ageIndex);
  void SetCharData(int32_t index, int32_t level);
  void SetWeaponData(int32_t index);
  void StartAttack();
  void StopAttack();
  void FireBullet();
  void GetDamage(float damage);
  void PlayerDead();

  // The special skill's wait: the skill button becomes usable wSuperDelay seconds on.
  void SkillTimeChecker();
  Sequence SkillTimeCheck(float delayTime);
  // Launches the skill object behind the character and starts the wait again.
  void SkillLaunch();

  // The level-up choices: more power for good, or full health now.
  void PlayerPowUpgrade();
  void PlayerHPUpgrade();

 protected:
  void OnFirstFrame() override;
  void OnFrame() override;
  void OnPhysicsStep() override;

 private:
  void PlayerMovement();
  void UpgradeEffect(const std::shared_ptr<const ObjectTemplate>& effect);
  Sequence FireWeapon();
  Sequence CrashTimeCheck();
};

}  // namespace ak
