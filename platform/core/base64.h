#pragma once
// Standard base64 with padding (RFC 4648, section 4), for bytes that travel in a text field.
#include <optional>
#include <string>
#include <string_view>

namespace ak {

std::string Base64Encode(std::string_view bytes);

// Strict: only the standard alphabet, whole groups of four, padding only at the end and
// bits past the last byte zero, so one text decodes to one byte string. Absent otherwise.
std::optional<std::string> Base64Decode(std::string_view text);

}  // namespace ak
