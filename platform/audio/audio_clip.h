#pragma once
// A clip by its file: decoded into an effect on first use, or streamed from the file as
// music, so a long track never sits decoded in memory. Private to platform/audio.
#include <SDL_mixer.h>

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>

#include "platform/core/result.h"

namespace ak {

class AudioClip {
 public:
  static Result<std::shared_ptr<AudioClip>> Load(const std::filesystem::path& file);

  // Decoded samples for the effect channels; null (with the reason) if the file is unreadable.
  Result<Mix_Chunk*> Effect();
  Result<Mix_Music*> Music();
  size_t DecodedBytes() const { return effect_ ? effect_->alen : 0; }

 private:
  struct FreeChunk {
    void operator()(Mix_Chunk* c) const { Mix_FreeChunk(c); }
  };
  struct FreeMusic {
    void operator()(Mix_Music* m) const { Mix_FreeMusic(m); }
  };

  std::filesystem::path file_;
  std::unique_ptr<Mix_Chunk, FreeChunk> effect_;
  std::unique_ptr<Mix_Music, FreeMusic> music_;
  std::string failure_;  // why decoding failed, kept so it is tried and reported once
};

}  // namespace ak
