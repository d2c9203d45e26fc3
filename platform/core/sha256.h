#pragma once
// SHA-256 of a byte string, for digests that name content (a replay's tables).
#include <array>
#include <cstdint>
#include <string>
#include <string_view>

namespace ak {

using Sha256Digest = std::array<uint8_t, 32>;

Sha256Digest Sha256(std::string_view bytes);
// Lower-case hexadecimal, 64 digits.
std::string ToHex(const Sha256Digest& digest);

}  // namespace ak
