/*
 * Registers handlers for three animation events and answers them with sounds and shots. The start
 * and stop events set a flag that silences footsteps during an attack, and the sound event's index
 * picks what happens; an unknown index does nothing.
 */
#include "stage/char_ani_controller.h"

#include "stage/player_controller.h"
#include "stage/stage_controller.h"
#include "stage/stage_queries.h"

namespace ak {

namespace {
constexpr float kFootstepVolume = 0.3f;
}

void CharAniController::OnCreate() {
  // Animation events reach the model's components by name.
  Receive("StartAttack", [this] { StartAttack(); });
  Receive("StopAttack", [this] { StopAttack(); });
  Receive("PlayEffectSound", [this](int index) { PlayEffectSound(index); });
}

void CharAniController::OnFirstFrame() {
  audioSource = object().GetComponent<AudioSource>();
  isAttacking = false;
}

void CharAniController::StartAttack() {
  isAttacking = true;
}

void CharAniController::StopAttack() {
  isAttacking = false;
}

void CharAniController::PlayEffectSound(int32_t soundIndex) {
  switch (soundIndex) {
    case 0:
      if (audioSource) audioSource->PlayOneShot("Audio/throw", audioVolume);
      // The shot is tied to the throw event, so it leaves in time with the animation, and it is
      // fired even when there is no audio source.
      if (Ref<PlayerController> player = PlayerController::Instance()) player->FireBullet();
      break;
    case 1: {
      // Footsteps are heard only outside an attack and while the stage is playing.
      if (isAttacking || !StagePlaying()) break;
      if (audioSource) audioSource->PlayOneShot("Audio/footstep", kFootstepVolume);
      break;
    }
    case 2:
      if (audioSource) audioSource->PlayOneShot("Audio/EnemyAttack", audioVolume);
      break;
    default:
      break;
  }
}

}  // namespace ak
