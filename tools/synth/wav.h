#pragma once
// 16-bit PCM WAV files, mono.
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "platform/core/result.h"

namespace synth {

// Writes beside the target and renames, so a failed run never leaves half a file.
// An error saying why when the file cannot be written.
ak::Result<void> WriteWav(const std::filesystem::path& file, const std::vector<float>& samples,
                          int sampleRate);

struct WavData {
  int sampleRate = 0;
  int channels = 0;
  int bitsPerSample = 0;
  std::vector<float> samples;  // the first channel, -1..1
};

// Reads a PCM WAV file; nothing if it is not one.
std::optional<WavData> ReadWav(const std::filesystem::path& file);

}  // namespace synth
