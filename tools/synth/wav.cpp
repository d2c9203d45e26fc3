/*
 * Turns mono float samples into a 16-bit PCM WAV file and reads such files back. Writing builds
 * the whole file in memory, header first, and hands it over in one durable write. Reading loads
 * everything, then walks the chunks until a data chunk follows a usable format chunk.
 */
#include "tools/synth/wav.h"

#include "platform/core/durable_file.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <fstream>
#include <iterator>
#include <system_error>

namespace synth {

namespace {

// Low byte first, as RIFF needs on any host: 0x0102 in two bytes is appended as 02, 01.
void Put(std::string& out, uint32_t v, int bytes) {
  for (int i = 0; i < bytes; ++i) out.push_back(static_cast<char>((v >> (8 * i)) & 0xFF));
}

uint32_t Get(const std::string& in, size_t at, int bytes) {
  uint32_t v = 0;
  // Going through unsigned char stops a byte such as 0xFF from sign-extending over the higher
  // bytes.
  for (int i = 0; i < bytes; ++i)
    v |= static_cast<uint32_t>(static_cast<unsigned char>(in[at + i])) << (8 * i);
  return v;
}

}  // namespace

ak::Result<void> WriteWav(const std::filesystem::path& file, const std::vector<float>& samples,
                          int sampleRate) {
  const uint32_t dataBytes = static_cast<uint32_t>(samples.size() * 2);
  std::string out;
  out.reserve(44 + dataBytes);
  out += "RIFF";
  // The RIFF size leaves out its own first 8 bytes: 100 samples give 200 data bytes and 236 here.
  Put(out, 36 + dataBytes, 4);
  out += "WAVEfmt ";
  Put(out, 16, 4);  // fmt chunk size
  Put(out, 1, 2);   // PCM
  Put(out, 1, 2);   // mono
  Put(out, static_cast<uint32_t>(sampleRate), 4);
  Put(out, static_cast<uint32_t>(sampleRate) * 2, 4);  // bytes a second
  Put(out, 2, 2);                                      // bytes a frame
  Put(out, 16, 2);                                     // bits a sample
  out += "data";
  Put(out, dataBytes, 4);
  for (float s : samples) {
    // Clamping first keeps the result within int16_t; 0.5 becomes 16383.5 and rounds to 16384.
    long v = std::lround(std::clamp(s, -1.0f, 1.0f) * 32767.0f);
    Put(out, static_cast<uint32_t>(static_cast<int16_t>(v)) & 0xFFFF, 2);
  }

  return ak::WriteFileDurably(file, out);
}

std::optional<WavData> ReadWav(const std::filesystem::path& file) {
  std::ifstream f(file, std::ios::binary);
  if (!f) return std::nullopt;
  std::string in((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
  if (in.size() < 12 || in.compare(0, 4, "RIFF") != 0 || in.compare(8, 4, "WAVE") != 0) return std::nullopt;
  WavData wav;
  bool haveFormat = false;
  for (size_t at = 12; at + 8 <= in.size();) {
    std::string id = in.substr(at, 4);
    size_t size = Get(in, at + 4, 4);
    size_t body = at + 8;
    // The loop condition guarantees body <= in.size(), so this subtraction cannot wrap.
    if (size > in.size() - body) return std::nullopt;
    if (id == "fmt " && size >= 16) {
      if (Get(in, body, 2) != 1) return std::nullopt;  // only plain PCM
      wav.channels = static_cast<int>(Get(in, body + 2, 2));
      wav.sampleRate = static_cast<int>(Get(in, body + 4, 4));
      wav.bitsPerSample = static_cast<int>(Get(in, body + 14, 2));
      // With another bit depth the data chunk is skipped, and the result is nothing.
      haveFormat = wav.bitsPerSample == 16 && wav.channels > 0;
    } else if (id == "data" && haveFormat) {
      size_t frame = 2 * static_cast<size_t>(wav.channels);
      wav.samples.reserve(size / frame);
      // Steps by whole frames but reads only the first channel; an incomplete last frame is
      // dropped.
      for (size_t i = body; i + frame <= body + size; i += frame) {
        wav.samples.push_back(static_cast<float>(static_cast<int16_t>(Get(in, i, 2))) / 32768.0f);
      }
      return wav;
    }
    at = body + size + (size & 1);  // chunks are padded to an even size
  }
  return std::nullopt;
}

}  // namespace synth
