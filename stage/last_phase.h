#pragma once
// The last phase grows harder the longer it lasts, so that even a character that has
// outgrown the last wave meets enemies it cannot hold off for ever: the enemies' level
// climbs by one every few seconds, and the stream, which opens slower than the table's spawn
// delay so that the passage from the last boss is a breath and not a wall, comes faster and
// faster until it reaches a floor that keeps the crowd within what a frame can carry.
#include <cstdint>

namespace ak {

struct LastPhaseRule {
  // Seconds of last phase for each level the enemies gain above the last wave's.
  static constexpr double kLevelStepSeconds = 6.0;
  // The first wait of the stream, as a multiple of the table's spawn delay.
  static constexpr double kOpeningDelayFactor = 3.0;
  // Seconds of last phase after which enemies come twice as often as at its start, three
  // times as often after twice as long, and so on.
  static constexpr double kRateStepSeconds = 60.0;
  // The shortest wait between two enemies of the stream, in seconds.
  static constexpr float kShortestSpawnDelay = 0.1f;

  // The level of an enemy placed `seconds` into the last phase that began at `waveLevel`.
  static int32_t Level(int32_t waveLevel, double seconds);
  // The wait before the next enemy, `seconds` into the last phase, for a table delay of
  // `spawnDelay`; a table delay already below the floor is kept as it is.
  static float SpawnDelay(float spawnDelay, double seconds);
};

}  // namespace ak
