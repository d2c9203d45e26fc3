#pragma once
// On the character model: turns the model's animation events into sounds and into the
// release of each projectile.
#include "platform/audio/audio_source.h"
#include "platform/core/component.h"

namespace ak {

class CharAniController : public Component {
 public:
  Ref<AudioSource> audioSource;
  float audioVolume = 0.5f;
  bool isAttacking = false;

  void StartAttack();
  void StopAttack();
  void PlayEffectSound(int32_t soundIndex);

 protected:
  void OnCreate() override;
  void OnFirstFrame() override;
};

}  // namespace ak
