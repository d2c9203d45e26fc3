/*
 * Opens the SDL_mixer device, caches clips by path and plays them on effect channels or the single
 * music track. Each start takes a fresh serial, stored both in the channel's record and in the
 * returned voice; later calls act only while the two match, so an old voice cannot touch a newer
 * sound. Each render rereads the volume settings and, if one changed, rescales what is playing. If
 * no device opens, play calls return an empty voice.
 */
#include "platform/audio/audio_system.h"

#include <SDL.h>

#include <algorithm>
#include <charconv>
#include <string>
#include <string_view>

#include "platform/audio/audio_clip.h"

namespace ak {

namespace {
constexpr int kRate = 44100;
constexpr int kBufferFrames = 1024;
}  // namespace

AudioSystem::AudioSystem(Engine& engine, bool headless) : engine_(engine), channels_(kChannels) {
  // Override priority makes this win over a driver chosen through the environment.
  if (headless) SDL_SetHintWithPriority(SDL_HINT_AUDIODRIVER, "dummy", SDL_HINT_OVERRIDE);
  if (!SDL_WasInit(SDL_INIT_AUDIO)) {
    if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) {
      // A machine without sound still plays the game, silently.
      engine_.log().Error(std::string("audio: no sound device (") + SDL_GetError() + "), playing silently");
      SDL_SetHintWithPriority(SDL_HINT_AUDIODRIVER, "dummy", SDL_HINT_OVERRIDE);
      if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) return;
    }
    // Recorded so that the destructor shuts down the subsystem only if it was started here.
    ownsAudio_ = true;
  }
  Mix_Init(MIX_INIT_OGG);
  if (Mix_OpenAudio(kRate, AUDIO_S16SYS, 2, kBufferFrames) != 0) {
    // A driver without a device behind it (no sound card, no sound server): silent output
    // still loads and plays every clip, so the game behaves the same, only quietly.
    const char* driver = SDL_GetCurrentAudioDriver();
    // A retry on the dummy driver makes sense only if that is not the driver that just failed, and
    // only if the subsystem was started here, since retrying means shutting it down.
    if (!ownsAudio_ || (driver && std::string_view(driver) == "dummy")) {
      engine_.log().Error(std::string("audio: cannot open the device: ") + Mix_GetError());
      return;
    }
    engine_.log().Error(std::string("audio: no sound device (") + Mix_GetError() + "), playing silently");
    SDL_QuitSubSystem(SDL_INIT_AUDIO);
    SDL_SetHintWithPriority(SDL_HINT_AUDIODRIVER, "dummy", SDL_HINT_OVERRIDE);
    if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) {
      ownsAudio_ = false;
      return;
    }
    if (Mix_OpenAudio(kRate, AUDIO_S16SYS, 2, kBufferFrames) != 0) {
      engine_.log().Error(std::string("audio: cannot open the device: ") + Mix_GetError());
      return;
    }
  }
  // Reached only with a working device; the early returns above leave open_ false, which the play,
  // query and volume code checks before using the mixer.
  open_ = true;
  Mix_AllocateChannels(kChannels);
  ReadVolumes();
}

AudioSystem::~AudioSystem() {
  if (open_) {
    // Playback stops before the clips are released, because the mixer reads their data while they
    // play.
    Mix_HaltChannel(-1);
    Mix_HaltMusic();
  }
  musicClip_.reset();
  clips_.clear();  // chunks and streams go before the device
  if (open_) Mix_CloseAudio();
  Mix_Quit();
  if (ownsAudio_) SDL_QuitSubSystem(SDL_INIT_AUDIO);
}

std::shared_ptr<AudioClip> AudioSystem::Clip(std::string_view path) {
  if (auto it = clips_.find(path); it != clips_.end()) return it->second;
  std::shared_ptr<AudioClip> clip;
  if (auto file = engine_.resources().Find(path, {".ogg", ".wav"})) {
    auto loaded = AudioClip::Load(*file);
    if (loaded) {
      clip = loaded.value();
    } else {
      engine_.log().Error("audio clip " + std::string(path) + ": " + loaded.error().message);
    }
  } else {
    engine_.log().Error("audio clip " + std::string(path) + ": not found (.ogg or .wav)");
  }
  // A failed load is stored as null too, so later requests for the path fail quietly without
  // searching or logging again.
  clips_.emplace(std::string(path), clip);
  return clip;
}

bool AudioSystem::Preload(std::string_view path, bool asMusic) {
  auto clip = Clip(path);
  if (!clip) return false;
  if (asMusic ? Music(path, *clip) != nullptr : Effect(path, *clip) != nullptr) return true;
  return false;
}

Mix_Chunk* AudioSystem::Effect(std::string_view path, AudioClip& clip) {
  auto chunk = clip.Effect();
  if (chunk) return chunk.value();
  engine_.log().Error("audio clip " + std::string(path) + ": " + chunk.error().message);
  // The caller still holds its own shared pointer, so the clip passed in outlives its removal from
  // the cache.
  clips_[std::string(path)] = nullptr;  // reported once
  return nullptr;
}

Mix_Music* AudioSystem::Music(std::string_view path, AudioClip& clip) {
  auto music = clip.Music();
  if (music) return music.value();
  engine_.log().Error("audio clip " + std::string(path) + ": " + music.error().message);
  clips_[std::string(path)] = nullptr;
  return nullptr;
}

AudioSystem::Voice AudioSystem::PlayEffect(std::string_view path, float volume, bool loop) {
  auto clip = Clip(path);
  if (!clip) return {};
  Mix_Chunk* chunk = Effect(path, *clip);
  if (!chunk || !open_) return {};
  // The first -1 picks a free channel. The last argument counts repeats, so 0 plays once and -1
  // loops without end.
  int channel = Mix_PlayChannel(-1, chunk, loop ? -1 : 0);
  if (channel < 0 || channel >= kChannels) return {};  // every channel busy: this sound is dropped
  Playing& p = channels_[static_cast<size_t>(channel)];
  // The new serial makes any voice from the channel's previous sound stale.
  p = {nextSerial_++, volume};
  Mix_Volume(channel, Scaled(volume, effects_));
  return {channel, p.serial};
}

AudioSystem::Voice AudioSystem::PlayMusic(std::string_view path, float volume, bool loop) {
  auto clip = Clip(path);
  if (!clip) return {};
  Mix_Music* music = Music(path, *clip);
  if (!music || !open_) return {};
  // Set before the start so the music does not begin at the previous track's volume.
  Mix_VolumeMusic(Scaled(volume, music_));
  // Unlike the effect call, this argument counts plays, so 1 means once.
  if (Mix_PlayMusic(music, loop ? -1 : 1) != 0) {
    engine_.log().Error("audio clip " + std::string(path) + ": " + Mix_GetError());
    return {};
  }
  // Replaced only after the new music has started, so the previous clip is held for as long as it
  // may be streaming.
  musicClip_ = clip;
  musicTrack_ = {nextSerial_++, volume};
  return {-1, musicTrack_.serial};
}

bool AudioSystem::IsPlaying(Voice v) const {
  // Serial 0 marks an empty voice and also an idle record, so it must be refused before the
  // comparison below.
  if (!open_ || v.serial == 0) return false;
  if (v.channel < 0) return musicTrack_.serial == v.serial && Mix_PlayingMusic();
  // If voice {3, 7} ends and channel 3 is reused under serial 12, the old voice reports false
  // although the channel is busy.
  return channels_[static_cast<size_t>(v.channel)].serial == v.serial && Mix_Playing(v.channel);
}

void AudioSystem::Stop(Voice v) {
  // A stale voice returns here, so it cannot halt a newer sound on the same channel.
  if (!IsPlaying(v)) return;
  if (v.channel < 0) {
    Mix_HaltMusic();
    musicTrack_ = {};
  } else {
    Mix_HaltChannel(v.channel);
    channels_[static_cast<size_t>(v.channel)] = {};
  }
}

void AudioSystem::SetVolume(Voice v, float volume) {
  if (!IsPlaying(v)) return;
  if (v.channel < 0) {
    // The source's own volume is kept unscaled so that ApplyVolumes can recompute the result when
    // a setting changes.
    musicTrack_.volume = volume;
    Mix_VolumeMusic(Scaled(volume, music_));
  } else {
    channels_[static_cast<size_t>(v.channel)].volume = volume;
    Mix_Volume(v.channel, Scaled(volume, effects_));
  }
}

int AudioSystem::Scaled(float volume, float kind) const {
  float v = std::clamp(volume, 0.0f, 1.0f) * kind * master_;
  // Adding 0.5 rounds to the nearest step: volume 0.5, kind 0.8 and master 1 give 0.4 * 128 =
  // 51.2, which becomes 51.
  return static_cast<int>(v * MIX_MAX_VOLUME + 0.5f);
}

float AudioSystem::Setting(const char* key, float current) {
  auto text = engine_.settings().Get(key);
  // A setting that is absent means full volume and is not an error.
  if (!text) return 1;
  float v = 0;
  auto [end, ec] = std::from_chars(text->data(), text->data() + text->size(), v);
  // The whole text must be a number, so "0.5x" is refused; the negated range test also refuses
  // NaN.
  if (ec != std::errc() || end != text->data() + text->size() || !(v >= 0 && v <= 1)) {
    // Said once: the same bad value comes back every frame.
    if (current != -1)
      engine_.log().Error(std::string("setting ") + key + ": \"" + *text + "\" is not a volume in 0..1");
    return -1;
  }
  return v;
}

void AudioSystem::ReadVolumes() {
  // -1 marks a bad setting already reported; such a kind plays at full volume.
  auto read = [this](const char* key, float& into, float& raw) {
    // The previous raw value goes back in as `current`, so a bad value is logged once, and again
    // only after a good or absent one has come between.
    raw = Setting(key, raw);
    into = raw < 0 ? 1 : raw;
  };
  read("volume_master", master_, rawMaster_);
  read("volume_music", music_, rawMusic_);
  read("volume_effects", effects_, rawEffects_);
}

void AudioSystem::OnRender() {
  // The effective volumes are compared, not the raw ones, so a bad setting replacing 1 leaves the
  // mixer untouched.
  float before[3] = {master_, music_, effects_};
  ReadVolumes();
  if (before[0] != master_ || before[1] != music_ || before[2] != effects_) ApplyVolumes();
}

void AudioSystem::ApplyVolumes() {
  if (!open_) return;
  for (int ch = 0; ch < kChannels; ++ch) {
    const Playing& p = channels_[static_cast<size_t>(ch)];
    // A finished sound leaves its serial in the record, so the mixer is asked as well.
    if (p.serial != 0 && Mix_Playing(ch)) Mix_Volume(ch, Scaled(p.volume, effects_));
  }
  if (musicTrack_.serial != 0) Mix_VolumeMusic(Scaled(musicTrack_.volume, music_));
}

}  // namespace ak
