/*
 * Turns raw 64-bit generator output into bounded floats and integers; an empty range returns min
 * without using up a draw.
 */
#include "platform/core/random.h"

#include <cmath>

namespace ak {

float Random::Range(float min, float max) {
  // Written as a negation so that a NaN bound also ends here.
  if (!(max > min)) return min;
  // 24 random bits over 2^24 - 1 steps reach both ends exactly.
  constexpr uint32_t kSteps = (1u << 24) - 1;
  uint32_t bits = static_cast<uint32_t>(gen_() >> 40);
  float t = static_cast<float>(bits) / static_cast<float>(kSteps);
  return std::fmin(max, min + (max - min) * t);
}

int32_t Random::Range(int32_t min, int32_t maxExclusive) {
  if (maxExclusive <= min) return min;
  std::uniform_int_distribution<int64_t> dist(min, static_cast<int64_t>(maxExclusive) - 1);
  return static_cast<int32_t>(dist(gen_));
}

}  // namespace ak
