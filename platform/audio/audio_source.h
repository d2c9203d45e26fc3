#pragma once
// A sound emitter on a scene object: one main clip (music or effect) played from the start,
// looping or not, and any number of one-shots that leave the main clip alone.
#include <string>
#include <string_view>
#include <vector>

#include "platform/audio/audio_system.h"
#include "platform/core/component.h"

namespace ak {

class AudioSource : public Component {
 public:
  // A resource path such as "Audio/Title"; takes effect at the next Play.
  const std::string& ClipPath() const { return clip_; }
  void SetClip(std::string path) { clip_ = std::move(path); }
  float Volume() const { return volume_; }
  // 0..1; what plays follows at once.
  void SetVolume(float volume);
  bool Loop() const { return loop_; }
  void SetLoop(bool loop) { loop_ = loop; }
  // Music plays on the music track under the music volume; otherwise the main clip is an effect.
  bool IsMusic() const { return music_; }
  void SetMusic(bool music) { music_ = music; }

  // The main clip from its start, replacing what it played before.
  void Play();
  // Silences the main clip and the one-shots.
  void Stop();
  bool IsPlaying() const;

  // The clip at `path` once, at this source's volume times `volumeScale`, as an effect.
  void PlayOneShot(std::string_view path, float volumeScale = 1);
  int OneShotsPlaying() const;

 protected:
  void OnDestroy() override { Stop(); }

 private:
  static AudioSystem* System();

  std::string clip_;
  float volume_ = 1;
  bool loop_ = false;
  bool music_ = false;
  AudioSystem::Voice main_;
  std::vector<AudioSystem::Voice> oneShots_;
};

}  // namespace ak
