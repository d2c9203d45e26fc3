#pragma once
// The form encoding (application/x-www-form-urlencoded, UTF-8) as the game writes it and the
// server reads it: one codec on both sides, so the two never disagree about a field.
#include <optional>
#include <string>
#include <string_view>

namespace ak::protocol {

namespace detail {
inline bool Unreserved(unsigned char byte) {
  return (byte >= 'a' && byte <= 'z') || (byte >= 'A' && byte <= 'Z') || (byte >= '0' && byte <= '9') ||
         byte == '*' || byte == '-' || byte == '.' || byte == '_';
}
inline int HexValue(char c, bool lowerToo) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (lowerToo && c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}
// `exact`: only the one spelling FormEncode writes, so a text has one encoding and a file
// of ours that reads differently has been changed by someone else.
inline std::optional<std::string> Decode(std::string_view text, bool exact) {
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (c == '+') {
      out += ' ';
    } else if (c == '%') {
      if (i + 2 >= text.size()) return std::nullopt;
      const int hi = HexValue(text[i + 1], !exact), lo = HexValue(text[i + 2], !exact);
      if (hi < 0 || lo < 0) return std::nullopt;
      const auto decoded = static_cast<unsigned char>(hi * 16 + lo);
      if (exact && (Unreserved(decoded) || decoded == ' ')) return std::nullopt;
      out += static_cast<char>(decoded);
      i += 2;
    } else if (!exact || Unreserved(static_cast<unsigned char>(c))) {
      out += c;
    } else {
      return std::nullopt;
    }
  }
  return out;
}
}  // namespace detail

// The bytes of `text`: ASCII letters, digits and "*-._" stay, a space becomes '+', every
// other byte becomes %XX in upper-case hex.
inline std::string FormEncode(std::string_view text) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  out.reserve(text.size());
  for (char ch : text) {
    const auto byte = static_cast<unsigned char>(ch);
    if (detail::Unreserved(byte)) {
      out += ch;
    } else if (byte == ' ') {
      out += '+';
    } else {
      out += '%';
      out += kHex[byte >> 4];
      out += kHex[byte & 0xF];
    }
  }
  return out;
}

// A field as any client may write it: '+' is a space, %XX is two hex digits of either case,
// every other byte stands for itself. Absent when a '%' is not followed by two hex digits.
inline std::optional<std::string> FormDecodeAnySpelling(std::string_view text) {
  return detail::Decode(text, false);
}

// The inverse of FormEncode, for text the game wrote itself: absent for any spelling
// FormEncode never writes ("%54" for 'T', lower-case hex, a raw '~').
inline std::optional<std::string> FormDecode(std::string_view text) {
  return detail::Decode(text, true);
}

}  // namespace ak::protocol
