#pragma once
// The sound device and the clips. Effects mix on a pool of channels; music streams on one
// track of its own, so a new music replaces the old. Volumes: the settings
// "volume_master", "volume_music" and "volume_effects" (0..1) scale every sound of their kind.
// Headless runs open SDL's dummy device: nothing is heard, everything runs.
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/core/engine.h"

namespace ak {

class AudioClip;
}  // namespace ak

struct Mix_Chunk;
struct _Mix_Music;
using Mix_Music = _Mix_Music;

namespace ak {

class AudioSystem : public EngineSystem {
 public:
  // A sound that plays now; compares stale once it ends or is replaced.
  struct Voice {
    int channel = -1;  // -1: the music track
    uint64_t serial = 0;
  };
  static constexpr int kChannels = 32;

  AudioSystem(Engine& engine, bool headless);
  ~AudioSystem() override;
  AudioSystem(const AudioSystem&) = delete;
  AudioSystem& operator=(const AudioSystem&) = delete;

  bool DeviceOpen() const { return open_; }

  // `volume` is the source's own (0..1); the kind's and the master volume apply on top.
  // A clip that is missing or unreadable logs one error line and plays nothing.
  Voice PlayEffect(std::string_view path, float volume, bool loop);
  Voice PlayMusic(std::string_view path, float volume, bool loop);
  bool IsPlaying(Voice voice) const;
  void Stop(Voice voice);
  void SetVolume(Voice voice, float volume);

  float MasterVolume() const { return master_; }
  float MusicVolume() const { return music_; }
  float EffectsVolume() const { return effects_; }

  // Readies a clip ahead of its first play: decoded as an effect, or opened as a music
  // stream. False, with the error line, if it is missing or unreadable.
  bool Preload(std::string_view path, bool asMusic = false);
  size_t CachedClipCount() const { return clips_.size(); }

  // Picks up changed volume settings.
  void OnRender() override;

 private:
  struct Playing {
    uint64_t serial = 0;
    float volume = 0;
  };
  std::shared_ptr<AudioClip> Clip(std::string_view path);
  // The clip ready to play, or null after its one error line.
  Mix_Chunk* Effect(std::string_view path, AudioClip& clip);
  Mix_Music* Music(std::string_view path, AudioClip& clip);
  void ReadVolumes();
  float Setting(const char* key, float current);
  void ApplyVolumes();
  int Scaled(float volume, float kind) const;

  Engine& engine_;
  bool open_ = false;
  bool ownsAudio_ = false;  // we started SDL's audio subsystem
  uint64_t nextSerial_ = 1;
  float master_ = 1, music_ = 1, effects_ = 1;
  float rawMaster_ = 0, rawMusic_ = 0, rawEffects_ = 0;                   // as set; -1: a bad value, reported
  std::map<std::string, std::shared_ptr<AudioClip>, std::less<>> clips_;  // null: known bad
  std::vector<Playing> channels_;
  Playing musicTrack_;
  std::shared_ptr<AudioClip> musicClip_;  // the stream reads its bytes while it plays
};

}  // namespace ak
