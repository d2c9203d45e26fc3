// The last phase's rule: how the enemies' level and the stream's wait move with the seconds
// the last phase has lasted.
#include "stage/last_phase.h"

#include <gtest/gtest.h>

#include <limits>

namespace ak::test {
namespace {

// One row of the level table: the level the wave starts with, the seconds the last phase has
// lasted, and the level expected from the two.
struct LevelCase {
  int32_t waveLevel;
  double seconds;
  int32_t level;
};

class LastPhaseLevelTest : public ::testing::TestWithParam<LevelCase> {};

TEST_P(LastPhaseLevelTest, OneLevelMoreEverySixSeconds) {
  const LevelCase& c = GetParam();
  EXPECT_EQ(LastPhaseRule::Level(c.waveLevel, c.seconds), c.level);
}

// The expected level is the wave's level plus the whole sixes in the seconds: 5.99 s adds 0, 6 s
// adds 1, 20 s adds 3, and 600 s adds 100, so 14 becomes 114. Negative and NaN seconds leave the
// wave's level as it is. 1e12 s would add more levels than an int32_t holds, so the largest value
// is expected instead of a wrapped one.
INSTANTIATE_TEST_SUITE_P(Table, LastPhaseLevelTest,
                         ::testing::Values(LevelCase{14, 0, 14}, LevelCase{14, 5.99, 14},
                                           LevelCase{14, 6, 15}, LevelCase{14, 60, 24},
                                           LevelCase{14, 600, 114}, LevelCase{0, 20, 3},
                                           LevelCase{14, -3, 14},
                                           LevelCase{14, std::numeric_limits<double>::quiet_NaN(), 14},
                                           LevelCase{3, 1e12, std::numeric_limits<int32_t>::max()}));

struct DelayCase {
  float spawnDelay;
  double seconds;
  float delay;
};

class LastPhaseDelayTest : public ::testing::TestWithParam<DelayCase> {};

TEST_P(LastPhaseDelayTest, OpensAtThriceTheTableDelayAndComesFasterDownToAFloor) {
  const DelayCase& c = GetParam();
  EXPECT_FLOAT_EQ(LastPhaseRule::SpawnDelay(c.spawnDelay, c.seconds), c.delay);
}

// The expected delay is 3 * table / (1 + seconds / 60), held at 0.1: for 0.9 that is 2.7 at the
// start, 2.7 / 2 = 1.35 at 60 s, and 2.7 / 27 = 0.1 at 1560 s, where the floor is met.
INSTANTIATE_TEST_SUITE_P(Table, LastPhaseDelayTest,
                         ::testing::Values(DelayCase{0.9f, 0, 2.7f}, DelayCase{0.9f, -5, 2.7f},
                                           DelayCase{0.9f, 60, 1.35f}, DelayCase{0.9f, 120, 0.9f},
                                           DelayCase{0.9f, 300, 0.45f}, DelayCase{0.9f, 960, 0.9f * 3 / 17},
                                           DelayCase{0.9f, 1200, 0.9f * 3 / 21}, DelayCase{0.9f, 1560, 0.1f},
                                           DelayCase{0.9f, 1e9, 0.1f},
                                           // a table delay already at or below the floor is the table's
                                           DelayCase{0.1f, 0, 0.1f}, DelayCase{0.05f, 500, 0.05f},
                                           DelayCase{0, 0, 0}));

}  // namespace
}  // namespace ak::test
