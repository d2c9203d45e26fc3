#include "platform/core/sim_math.h"

#include <cmath>
#include <cstdint>
#include <limits>

namespace ak::sim {

namespace {

// pi/2 as a head of 33 bits, so k * head is exact for the quadrant counts a stage's angles
// give (|k| < 2^20), and the rest of it to double precision.
constexpr double kPio2Hi = 1.57079632673412561417e+00;
constexpr double kPio2Tail = 6.07710050650619224932e-11;
constexpr double kTwoOverPi = 6.36619772367581382433e-01;
constexpr double kTwoPi = 6.28318530717958647693e+00;
// Beyond this the head's product is no longer exact; such angles are taken modulo the double
// nearest 2 pi (fmod is exact), which keeps them finite and the same everywhere.
constexpr double kLargeAngle = 1e6;

// Taylor coefficients 1/n!, alternating; on |r| <= pi/4 the next term is below 1e-17.
double SinPoly(double r) {
  const double z = r * r;
  double p = -1.0 / 1307674368000.0;  // -1/15!
  p = p * z + 1.0 / 6227020800.0;
  p = p * z - 1.0 / 39916800.0;
  p = p * z + 1.0 / 362880.0;
  p = p * z - 1.0 / 5040.0;
  p = p * z + 1.0 / 120.0;
  p = p * z - 1.0 / 6.0;
  return r + r * (z * p);
}

double CosPoly(double r) {
  const double z = r * r;
  double p = 1.0 / 20922789888000.0;  // 1/16!
  p = p * z - 1.0 / 87178291200.0;
  p = p * z + 1.0 / 479001600.0;
  p = p * z - 1.0 / 3628800.0;
  p = p * z + 1.0 / 40320.0;
  p = p * z - 1.0 / 720.0;
  p = p * z + 1.0 / 24.0;
  p = p * z - 0.5;
  return 1.0 + z * p;
}

struct Reduced {
  double r;
  int quadrant;
};

Reduced Reduce(double x) {
  if (std::fabs(x) > kLargeAngle) x = std::fmod(x, kTwoPi);
  const double k = std::nearbyint(x * kTwoOverPi);
  const double r = (x - k * kPio2Hi) - k * kPio2Tail;
  // The quadrant from k's low bits; k is a whole number well within int64's range here.
  const auto q = static_cast<int64_t>(std::fmod(k, 4.0));
  return {r, static_cast<int>((q + 4) & 3)};
}

}  // namespace

SinCosPair SinCos(float radians) {
  if (!std::isfinite(radians)) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    return {nan, nan};
  }
  const Reduced red = Reduce(radians);
  const double s = SinPoly(red.r), c = CosPoly(red.r);
  double sinV = 0, cosV = 0;
  switch (red.quadrant) {
    case 0:
      sinV = s, cosV = c;
      break;
    case 1:
      sinV = c, cosV = -s;
      break;
    case 2:
      sinV = -s, cosV = -c;
      break;
    default:
      sinV = -c, cosV = s;
      break;
  }
  return {static_cast<float>(sinV), static_cast<float>(cosV)};
}

float Sin(float radians) {
  return SinCos(radians).sin;
}

float Cos(float radians) {
  return SinCos(radians).cos;
}

float Exp(float x) {
  if (std::isnan(x)) return x;
  if (x > 89.0f) return std::numeric_limits<float>::infinity();
  if (x < -104.0f) return 0.0f;
  constexpr double kLn2Hi = 6.93147180369123816490e-01;  // exact in 32 bits: k * hi is exact
  constexpr double kLn2Lo = 1.90821492927058770002e-10;
  constexpr double kInvLn2 = 1.44269504088896338700e+00;
  const double xd = x;
  const double k = std::nearbyint(xd * kInvLn2);
  const double r = (xd - k * kLn2Hi) - k * kLn2Lo;  // |r| <= 0.35
  // Taylor to r^13/13!: the next term is below 2e-17 of the result.
  double p = 1.0 / 6227020800.0;
  p = p * r + 1.0 / 479001600.0;
  p = p * r + 1.0 / 39916800.0;
  p = p * r + 1.0 / 3628800.0;
  p = p * r + 1.0 / 362880.0;
  p = p * r + 1.0 / 40320.0;
  p = p * r + 1.0 / 5040.0;
  p = p * r + 1.0 / 720.0;
  p = p * r + 1.0 / 120.0;
  p = p * r + 1.0 / 24.0;
  p = p * r + 1.0 / 6.0;
  p = p * r + 0.5;
  p = p * r + 1.0;
  p = p * r + 1.0;
  // Scaling by a power of two is exact (ldexp does no rounding in range, and the result's
  // one rounding to float below is the only one).
  return static_cast<float>(std::ldexp(p, static_cast<int>(k)));
}

}  // namespace ak::sim
