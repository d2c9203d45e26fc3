#pragma once
// Sums of whole numbers from the tables and the run: they stop at the ends of a 32-bit int
// rather than wrap, so a long run never shows a negative score.
#include <algorithm>
#include <cstdint>
#include <limits>

namespace ak {

inline int32_t Saturate(int64_t v) {
  return static_cast<int32_t>(
      std::clamp<int64_t>(v, std::numeric_limits<int32_t>::min(), std::numeric_limits<int32_t>::max()));
}

inline int32_t SaturatingAdd(int32_t a, int64_t b) {
  return Saturate(int64_t{a} + b);
}

}  // namespace ak
