// Standard base64 (RFC 4648 alphabet, with padding) as replays are uploaded.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "result.hpp"

namespace ak::server {

// Strict: a length that is a multiple of four, padding only at the end, no spaces or line
// breaks, and the unused bits of the last group zero, so every text has one reading.
Result<std::string> decode_base64(std::string_view text);
std::string encode_base64(std::string_view bytes);
// The length of the text encode_base64 makes of `bytes` bytes.
constexpr std::size_t base64_length(std::size_t bytes) {
  return (bytes + 2) / 3 * 4;
}

}  // namespace ak::server
