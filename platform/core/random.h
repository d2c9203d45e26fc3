#pragma once
#include <cstdint>
#include <random>

namespace ak {

// Uniform draws from one seeded source, so a run with the same seed plays the same.
class Random {
 public:
  explicit Random(uint64_t seed = 1) : gen_(seed) {}
  void Seed(uint64_t seed) { gen_.seed(seed); }
  // A seed drawn from this source, for a part of the run that must be able to start alone.
  uint64_t NextSeed() { return gen_(); }

  // A float in [min, max], both ends included.
  float Range(float min, float max);
  // An integer in [min, maxExclusive); an empty range yields min.
  int32_t Range(int32_t min, int32_t maxExclusive);

 private:
  std::mt19937_64 gen_;
};

}  // namespace ak
