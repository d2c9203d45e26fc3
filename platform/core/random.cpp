#include "platform/core/random.h"

#include <cmath>
#include <cstdint>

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
  // Our own draw, not std::uniform_int_distribution: its method is the library's choice, and a
  // replay must draw the same numbers whichever library the game was built with. Draws past
  // the last whole multiple of the span are thrown back, so every value is as likely.
  const uint64_t span = static_cast<uint64_t>(static_cast<int64_t>(maxExclusive) - min);
  const uint64_t limit = UINT64_MAX - UINT64_MAX % span;
  uint64_t draw = gen_();
  while (draw >= limit) draw = gen_();
  return static_cast<int32_t>(min + static_cast<int64_t>(draw % span));
}

}  // namespace ak
