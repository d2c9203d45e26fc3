// Token buckets with a hand-driven clock, so no test waits on real time.
#include <gtest/gtest.h>

#include "rate_limiter.hpp"

namespace ak::server {
namespace {

TEST(RateLimiter, AllowsTheBurstThenRefillsAtTheRate) {
  auto now = std::chrono::steady_clock::time_point{};
  RateLimiter limiter(2.0, 3.0, [&] { return now; });
  EXPECT_TRUE(limiter.allow("a"));
  EXPECT_TRUE(limiter.allow("a"));
  EXPECT_TRUE(limiter.allow("a"));
  EXPECT_FALSE(limiter.allow("a"));
  EXPECT_TRUE(limiter.allow("b")) << "keys have buckets of their own";
  now += std::chrono::milliseconds(500);  // one token at 2 per second
  EXPECT_TRUE(limiter.allow("a"));
  EXPECT_FALSE(limiter.allow("a"));
  now += std::chrono::seconds(10);  // refills only up to the burst
  for (int i = 0; i < 3; ++i) EXPECT_TRUE(limiter.allow("a"));
  EXPECT_FALSE(limiter.allow("a"));
}

TEST(RateLimiter, ZeroRateAllowsEverything) {
  RateLimiter limiter(0, 1);
  for (int i = 0; i < 1000; ++i) ASSERT_TRUE(limiter.allow("a"));
}

TEST(RateLimiter, ForgetsIdleKeys) {
  auto now = std::chrono::steady_clock::time_point{};
  RateLimiter limiter(1.0, 1.0, [&] { return now; });
  for (int i = 0; i < 200'000; ++i) {
    now += std::chrono::milliseconds(1);  // each key is full again, so idle, a second later
    // Appended rather than "x" + …, which GCC 12 at -O3 warns about falsely (-Wrestrict).
    (void)limiter.allow(std::string("k").append(std::to_string(i)));
  }
  EXPECT_LT(limiter.tracked_keys(), 20'000u);
}

TEST(RateLimiter, PruningKeepsBucketsInUse) {
  auto now = std::chrono::steady_clock::time_point{};
  RateLimiter limiter(1.0, 1.0, [&] { return now; });
  ASSERT_TRUE(limiter.allow("busy"));
  // Enough keys to make every shard prune at least once, with the clock standing still.
  for (int i = 0; i < 100'000; ++i) (void)limiter.allow(std::string("k").append(std::to_string(i)));
  EXPECT_GT(limiter.tracked_keys(), 100'000u);
  EXPECT_FALSE(limiter.allow("busy"));
}

}  // namespace
}  // namespace ak::server
