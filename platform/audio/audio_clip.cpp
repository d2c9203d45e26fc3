/*
 * Checks at load time only that the file can be opened; Effect and Music each do their decoding or
 * opening on the first call and return a pointer the clip goes on owning.
 */
#include "platform/audio/audio_clip.h"

#include <fstream>

namespace ak {

Result<std::shared_ptr<AudioClip>> AudioClip::Load(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  if (!in) return Error{"cannot open " + file.string(), ErrorKind::kNotFound};
  auto clip = std::make_shared<AudioClip>();
  clip->file_ = file;
  return clip;
}

Result<Mix_Chunk*> AudioClip::Effect() {
  if (effect_) return effect_.get();
  // Effect and Music share failure_, so a failed attempt at one also refuses a first attempt at
  // the other.
  if (!failure_.empty()) return Error{failure_, ErrorKind::kDamaged};
  effect_.reset(Mix_LoadWAV(file_.c_str()));
  if (!effect_) {
    failure_ = file_.string() + " cannot be decoded: " + Mix_GetError();
    return Error{failure_, ErrorKind::kDamaged};
  }
  return effect_.get();
}

Result<Mix_Music*> AudioClip::Music() {
  if (music_) return music_.get();
  if (!failure_.empty()) return Error{failure_, ErrorKind::kDamaged};
  music_.reset(Mix_LoadMUS(file_.c_str()));
  if (!music_) {
    failure_ = file_.string() + " cannot be decoded: " + Mix_GetError();
    return Error{failure_, ErrorKind::kDamaged};
  }
  return music_.get();
}

}  // namespace ak
