/*
 * Forwards play, stop and volume requests to the engine's audio system and remembers the returned
 * voices. Without an engine or an audio system, sound calls do nothing and queries answer false or
 * zero.
 */
#include "platform/audio/audio_source.h"

#include <algorithm>

#include "platform/core/engine.h"

namespace ak {

AudioSystem* AudioSource::System() {
  Engine* e = Engine::CurrentOrNull();
  return e ? e->GetSystem<AudioSystem>() : nullptr;
}

void AudioSource::SetVolume(float volume) {
  volume_ = std::clamp(volume, 0.0f, 1.0f);
  if (AudioSystem* audio = System()) audio->SetVolume(main_, volume_);
}

void AudioSource::Play() {
  AudioSystem* audio = System();
  if (!audio) return;
  audio->Stop(main_);
  // Cleared first, so an empty clip path leaves the source silent with no voice.
  main_ = {};
  if (clip_.empty()) return;
  main_ = music_ ? audio->PlayMusic(clip_, volume_, loop_) : audio->PlayEffect(clip_, volume_, loop_);
}

void AudioSource::Stop() {
  AudioSystem* audio = System();
  if (!audio) return;
  audio->Stop(main_);
  for (auto v : oneShots_) audio->Stop(v);
  main_ = {};
  oneShots_.clear();
}

bool AudioSource::IsPlaying() const {
  AudioSystem* audio = System();
  return audio && audio->IsPlaying(main_);
}

void AudioSource::PlayOneShot(std::string_view path, float volumeScale) {
  AudioSystem* audio = System();
  if (!audio) return;
  // Finished one-shots are dropped here, which keeps the list from growing with every sound
  // played.
  std::erase_if(oneShots_, [audio](AudioSystem::Voice v) { return !audio->IsPlaying(v); });
  // A source at 0.5 with a scale of 0.5 plays at 0.25.
  auto v = audio->PlayEffect(path, volume_ * std::clamp(volumeScale, 0.0f, 1.0f), false);
  // Serial 0 means nothing started, so there is nothing to track.
  if (v.serial != 0) oneShots_.push_back(v);
}

int AudioSource::OneShotsPlaying() const {
  AudioSystem* audio = System();
  if (!audio) return 0;
  return static_cast<int>(std::count_if(oneShots_.begin(), oneShots_.end(),
                                        [audio](AudioSystem::Voice v) { return audio->IsPlaying(v); }));
}

}  // namespace ak
