#include "stage/last_phase.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace ak {

int32_t LastPhaseRule::Level(int32_t waveLevel, double seconds) {
  if (!(seconds > 0)) return waveLevel;
  // A run long enough to overflow the level has long ended; the clamp only keeps the
  // arithmetic defined.
  const double gain = std::floor(seconds / kLevelStepSeconds);
  const double level = std::min<double>(waveLevel + gain, std::numeric_limits<int32_t>::max());
  return static_cast<int32_t>(level);
}

float LastPhaseRule::SpawnDelay(float spawnDelay, double seconds) {
  if (spawnDelay <= kShortestSpawnDelay) return spawnDelay;
  const double elapsed = seconds > 0 ? seconds : 0.0;
  const double delay = spawnDelay * kOpeningDelayFactor / (1.0 + elapsed / kRateStepSeconds);
  return std::max(kShortestSpawnDelay, static_cast<float>(delay));
}

}  // namespace ak
