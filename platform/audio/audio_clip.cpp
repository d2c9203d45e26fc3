#include "platform/audio/audio_clip.h"

#include <fstream>
#include <iterator>

namespace ak {

Result<std::shared_ptr<AudioClip>> AudioClip::Load(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  if (!in) return Error{"cannot open " + file.string()};
  auto clip = std::make_shared<AudioClip>();
  clip->bytes_.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  if (in.bad()) return Error{"cannot read " + file.string()};
  if (clip->bytes_.empty()) return Error{file.string() + " is empty"};
  return clip;
}

Result<Mix_Chunk*> AudioClip::Effect() {
  if (effect_) return effect_.get();
  if (!failure_.empty()) return Error{failure_};
  SDL_RWops* rw = SDL_RWFromConstMem(bytes_.data(), static_cast<int>(bytes_.size()));
  effect_.reset(rw ? Mix_LoadWAV_RW(rw, 1) : nullptr);
  if (!effect_) {
    failure_ = std::string("cannot be decoded: ") + Mix_GetError();
    return Error{failure_};
  }
  return effect_.get();
}

Result<Mix_Music*> AudioClip::Music() {
  if (music_) return music_.get();
  if (!failure_.empty()) return Error{failure_};
  SDL_RWops* rw = SDL_RWFromConstMem(bytes_.data(), static_cast<int>(bytes_.size()));
  music_.reset(rw ? Mix_LoadMUS_RW(rw, 1) : nullptr);
  if (!music_) {
    failure_ = std::string("cannot be decoded: ") + Mix_GetError();
    return Error{failure_};
  }
  return music_.get();
}

}  // namespace ak
