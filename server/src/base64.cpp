/*
 * Converts between bytes and base64 text, four characters for three bytes, by packing each group
 * into a 24-bit number. Decoding looks characters up in a table built at compile time from the
 * same alphabet that encoding indexes, so the two directions cannot drift apart. Malformed text
 * comes back as an Error, with no partial output.
 */
#include "base64.hpp"

#include <algorithm>
#include <array>
#include <cstdint>

namespace ak::server {
namespace {

constexpr std::string_view kAlphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

constexpr std::array<std::int8_t, 256> make_values() {
  std::array<std::int8_t, 256> values{};
  // -1 marks bytes outside the alphabet. '=' is among them, so padding anywhere but the end is
  // refused as a bad character.
  values.fill(-1);
  for (std::size_t i = 0; i < kAlphabet.size(); ++i)
    values[static_cast<unsigned char>(kAlphabet[i])] = static_cast<std::int8_t>(i);
  return values;
}
constexpr auto kValues = make_values();

}  // namespace

Result<std::string> decode_base64(std::string_view text) {
  if (text.size() % 4 != 0) return Error{"not base64: the length is not a multiple of 4"};
  std::size_t pad = 0;
  if (!text.empty() && text.back() == '=') pad = text[text.size() - 2] == '=' ? 2 : 1;
  std::string out;
  out.reserve(text.size() / 4 * 3);
  for (std::size_t i = 0; i < text.size(); i += 4) {
    bool last = i + 4 == text.size();
    std::uint32_t group = 0;
    for (std::size_t k = 0; k < 4; ++k) {
      bool padding = last && k >= 4 - pad;
      std::int8_t v = padding ? 0 : kValues[static_cast<unsigned char>(text[i + k])];
      if (v < 0) return Error{"not base64: a character outside the alphabet at " + std::to_string(i + k)};
      group = group << 6 | static_cast<std::uint32_t>(v);
    }
    // "QQ==" packs to 0x410000 and passes as "A"; "QR==" packs to 0x411000, whose low 16 bits are
    // not zero, and is refused.
    if (last && ((pad == 1 && (group & 0xFF) != 0) || (pad == 2 && (group & 0xFFFF) != 0)))
      return Error{"not base64: the last group's unused bits are not zero"};
    out.push_back(static_cast<char>(group >> 16));
    if (!last || pad < 2) out.push_back(static_cast<char>(group >> 8 & 0xFF));
    if (!last || pad < 1) out.push_back(static_cast<char>(group & 0xFF));
  }
  return out;
}

std::string encode_base64(std::string_view bytes) {
  std::string out;
  out.reserve(base64_length(bytes.size()));
  for (std::size_t i = 0; i < bytes.size(); i += 3) {
    std::size_t n = std::min<std::size_t>(3, bytes.size() - i);
    std::uint32_t group = 0;
    for (std::size_t k = 0; k < 3; ++k)
      group = group << 8 | (k < n ? static_cast<unsigned char>(bytes[i + k]) : 0u);
    // n input bytes fill n + 1 characters: one leftover byte gives two characters and two '='.
    for (std::size_t k = 0; k < 4; ++k) out.push_back(k <= n ? kAlphabet[group >> (18 - 6 * k) & 63] : '=');
  }
  return out;
}

}  // namespace ak::server
