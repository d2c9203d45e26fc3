#pragma once
// 16-bit PCM WAV files, mono.
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace synth {

// Writes beside the target and renames, so a failed run never leaves half a file.
// False, with `error` set, if the file cannot be written.
bool WriteWav(const std::filesystem::path& file, const std::vector<float>& samples, int sampleRate,
              std::string& error);

struct WavData {
  int sampleRate = 0;
  int channels = 0;
  int bitsPerSample = 0;
  std::vector<float> samples;  // the first channel, -1..1
};

// Reads a PCM WAV file; nothing if it is not one.
std::optional<WavData> ReadWav(const std::filesystem::path& file);

}  // namespace synth
