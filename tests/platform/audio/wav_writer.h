/*
 * Writes a sine tone as an uncompressed 16-bit WAV file, creating the directories above it if
 * needed. The samples are made in memory first, because the header in front of them has to state
 * their size in bytes. All channels of a frame carry the same value.
 */
#pragma once
// Small PCM WAV files made at test time: the game's own clips come from the synthesiser.
#include <cmath>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <numbers>
#include <vector>

namespace ak::test {

inline void WriteWav(const std::filesystem::path& file, double seconds, int rate = 8000, int channels = 1) {
  const auto frames = static_cast<uint32_t>(seconds * rate);
  std::vector<int16_t> samples(static_cast<size_t>(frames) * static_cast<size_t>(channels));
  for (size_t i = 0; i < samples.size(); ++i) {
    double t = static_cast<double>(i / static_cast<size_t>(channels)) / rate;
    samples[i] = static_cast<int16_t>(8000 * std::sin(2 * std::numbers::pi * 440 * t));
  }
  // These write the bytes as they lie in memory, which on a little-endian machine is the order WAV
  // uses.
  auto u32 = [](std::ofstream& o, uint32_t v) { o.write(reinterpret_cast<const char*>(&v), 4); };
  auto u16 = [](std::ofstream& o, uint16_t v) { o.write(reinterpret_cast<const char*>(&v), 2); };
  const auto dataBytes = static_cast<uint32_t>(samples.size() * 2);
  std::filesystem::create_directories(file.parent_path());
  std::ofstream o(file, std::ios::binary);
  o.write("RIFF", 4);
  // The size leaves out the first 8 bytes: 4 for "WAVE", 24 for the format chunk and 8 for the
  // data header make 36.
  u32(o, 36 + dataBytes);
  o.write("WAVEfmt ", 8);
  u32(o, 16);
  u16(o, 1);  // PCM
  u16(o, static_cast<uint16_t>(channels));
  u32(o, static_cast<uint32_t>(rate));
  u32(o, static_cast<uint32_t>(rate * channels * 2));
  u16(o, static_cast<uint16_t>(channels * 2));
  u16(o, 16);
  o.write("data", 4);
  u32(o, dataBytes);
  o.write(reinterpret_cast<const char*>(samples.data()), dataBytes);
}

}  // namespace ak::test
