#pragma once
// Deflate (zlib) behind the engine layer, so game code never sees the library.
#include <cstddef>
#include <string>
#include <string_view>

#include "platform/core/result.h"

namespace ak {

// The bytes in zlib's format, at the best compression.
std::string Compress(std::string_view bytes);
// The bytes back; an error when they are not zlib's format, are cut short, carry data after
// their end or would inflate to more than `maxSize` (the output is never let grow past it).
Result<std::string> Decompress(std::string_view compressed, size_t maxSize);

}  // namespace ak
