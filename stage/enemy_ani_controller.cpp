#include "stage/enemy_ani_controller.h"

namespace ak {

void EnemyAniController::OnCreate() {
  // Animation events reach the model's components by name.
  Receive("PlayEffectSound", [this](int index) { PlayEffectSound(index); });
}

void EnemyAniController::OnFirstFrame() {
  audioSource = object().GetComponent<AudioSource>();
}

void EnemyAniController::PlayEffectSound(int32_t soundIndex) {
  if (soundIndex != 0 || !audioSource) return;
  audioSource->PlayOneShot("Audio/rock_hit", audioVolume);
}

}  // namespace ak
