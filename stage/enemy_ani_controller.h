#pragma once
// On an enemy model: turns the model's animation events into its impact sound.
#include "platform/audio/audio_source.h"
#include "platform/core/component.h"

namespace ak {

class EnemyAniController : public Component {
 public:
  Ref<AudioSource> audioSource;
  float audioVolume = 0.5f;

  void PlayEffectSound(int32_t soundIndex);

 protected:
  void OnCreate() override;
  void OnFirstFrame() override;
};

}  // namespace ak
