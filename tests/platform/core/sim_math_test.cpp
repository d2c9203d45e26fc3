// The simulation's own elementary functions against long double references, over the
// arguments where libraries and processors part: near the zeros and poles of the quadrants,
// large angles, tiny and subnormal ones, and the edges of exp's range.
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <random>

#include "platform/core/sim_math.h"

namespace ak {
namespace {

// Steps between two floats along the number line; the reference is rounded to float first.
int64_t UlpsApart(float a, float b) {
  auto key = [](float f) {
    const auto bits = static_cast<int64_t>(std::bit_cast<uint32_t>(f));
    return bits & 0x80000000 ? 0x80000000 - bits : bits;
  };
  return std::llabs(key(a) - key(b));
}

constexpr long double kPiL = 3.141592653589793238462643383279502884L;

std::vector<float> Angles() {
  std::vector<float> out = {0.0f, -0.0f, 1e-30f, -1e-30f, 1e-45f, 1e-7f,    0.5f, 1.0f,
                            2.0f, 3.0f,  100.0f, 1e4f,    -1e4f,  99999.0f, 1e5f, -1e5f};
  // Next to multiples of pi/2, where the reduction's cancellation loses digits.
  for (int k = -64; k <= 64; ++k) {
    const auto at = static_cast<float>(k * kPiL / 2);
    out.push_back(at);
    out.push_back(std::nextafter(at, 1e9f));
    out.push_back(std::nextafter(at, -1e9f));
  }
  // Degrees turned to radians the way the stage turns them.
  for (int d = -720; d <= 720; ++d) out.push_back(static_cast<float>(d) * 3.14159265f / 180.0f);
  std::mt19937 rng(11);
  std::uniform_real_distribution<float> wide(-1e5f, 1e5f), narrow(-7.0f, 7.0f);
  for (int i = 0; i < 20000; ++i) out.push_back(i % 2 ? wide(rng) : narrow(rng));
  return out;
}

TEST(SimMath, SinAndCosWithinOneUlpOfTheLongDoubleValue) {
  for (float x : Angles()) {
    const auto s = static_cast<float>(std::sin(static_cast<long double>(x)));
    const auto c = static_cast<float>(std::cos(static_cast<long double>(x)));
    ASSERT_LE(UlpsApart(sim::Sin(x), s), 1) << "sin " << x;
    ASSERT_LE(UlpsApart(sim::Cos(x), c), 1) << "cos " << x;
    const sim::SinCosPair both = sim::SinCos(x);
    ASSERT_EQ(std::bit_cast<uint32_t>(both.sin), std::bit_cast<uint32_t>(sim::Sin(x))) << x;
    ASSERT_EQ(std::bit_cast<uint32_t>(both.cos), std::bit_cast<uint32_t>(sim::Cos(x))) << x;
  }
}

TEST(SimMath, ExpWithinOneUlpOfTheLongDoubleValue) {
  std::vector<float> xs = {0.0f,  -0.0f,  1e-30f, 1.0f,  -1.0f,  0.5f,    -0.5f,
                           10.0f, -10.0f, 88.0f,  88.7f, -87.0f, -100.0f, -103.0f};
  for (int i = -2000; i <= 2000; ++i) xs.push_back(static_cast<float>(i) / 25.0f);
  // The camera's ease: one frame's time over its ease time.
  for (int i = 1; i <= 400; ++i) xs.push_back(-static_cast<float>(i / 2400.0) / 0.25f);
  for (float x : xs) {
    const auto ref = static_cast<float>(std::exp(static_cast<long double>(x)));
    ASSERT_LE(UlpsApart(sim::Exp(x), ref), 1) << "exp " << x;
  }
  EXPECT_EQ(sim::Exp(0.0f), 1.0f);
  EXPECT_EQ(sim::Exp(200.0f), std::numeric_limits<float>::infinity());
  EXPECT_EQ(sim::Exp(-200.0f), 0.0f);
  EXPECT_TRUE(std::isnan(sim::Exp(std::numeric_limits<float>::quiet_NaN())));
}

TEST(SimMath, NonFiniteAnglesGiveNaNAndHugeOnesStayBounded) {
  for (float x : {std::numeric_limits<float>::infinity(), -std::numeric_limits<float>::infinity(),
                  std::numeric_limits<float>::quiet_NaN()}) {
    EXPECT_TRUE(std::isnan(sim::Sin(x)));
    EXPECT_TRUE(std::isnan(sim::Cos(x)));
  }
  for (float x : {1e7f, -3e12f, 3.4e38f}) {
    EXPECT_LE(std::fabs(sim::Sin(x)), 1.0f) << x;
    EXPECT_LE(std::fabs(sim::Cos(x)), 1.0f) << x;
  }
}

}  // namespace
}  // namespace ak
