#pragma once
// Base64 as a replay travels in a form (RFC 4648's alphabet, '=' padding, no line breaks).
// The reading is strict, so one text has one reading on both sides.
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "protocol/protocol.h"

namespace ak::protocol {

inline constexpr std::string_view kBase64Alphabet =
    "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

inline std::string Base64Encode(std::string_view bytes) {
  std::string out;
  out.reserve(Base64Length(bytes.size()));
  size_t i = 0;
  for (; i + 3 <= bytes.size(); i += 3) {
    const unsigned v = (static_cast<unsigned>(static_cast<unsigned char>(bytes[i])) << 16) |
                       (static_cast<unsigned>(static_cast<unsigned char>(bytes[i + 1])) << 8) |
                       static_cast<unsigned char>(bytes[i + 2]);
    for (int shift = 18; shift >= 0; shift -= 6) out += kBase64Alphabet[(v >> shift) & 63];
  }
  if (const size_t rest = bytes.size() - i; rest > 0) {
    unsigned v = static_cast<unsigned>(static_cast<unsigned char>(bytes[i])) << 16;
    if (rest == 2) v |= static_cast<unsigned>(static_cast<unsigned char>(bytes[i + 1])) << 8;
    out += kBase64Alphabet[(v >> 18) & 63];
    out += kBase64Alphabet[(v >> 12) & 63];
    out += rest == 2 ? kBase64Alphabet[(v >> 6) & 63] : '=';
    out += '=';
  }
  return out;
}

// Absent unless `text` is exactly what Base64Encode writes for some bytes: a length that is a
// multiple of four, the alphabet only, padding only at the end, and no bits set past the data.
inline std::optional<std::string> Base64Decode(std::string_view text) {
  if (text.size() % 4 != 0) return std::nullopt;
  size_t padding = 0;
  if (!text.empty() && text.back() == '=') padding = text[text.size() - 2] == '=' ? 2 : 1;
  std::string out;
  out.reserve(text.size() / 4 * 3);
  for (size_t i = 0; i < text.size(); i += 4) {
    const bool last = i + 4 == text.size();
    const size_t digits = last ? 4 - padding : 4;
    unsigned v = 0;
    for (size_t k = 0; k < 4; ++k) {
      unsigned d = 0;
      if (k < digits) {
        const size_t at = kBase64Alphabet.find(text[i + k]);
        if (at == std::string_view::npos) return std::nullopt;
        d = static_cast<unsigned>(at);
      }
      v = (v << 6) | d;
    }
    out += static_cast<char>((v >> 16) & 0xff);
    if (digits > 2) out += static_cast<char>((v >> 8) & 0xff);
    if (digits > 3) out += static_cast<char>(v & 0xff);
    // What the padding leaves out must be zero, or two texts would read as the same bytes.
    if ((digits == 2 && (v & 0xffff) != 0) || (digits == 3 && (v & 0xff) != 0)) return std::nullopt;
  }
  return out;
}

}  // namespace ak::protocol
