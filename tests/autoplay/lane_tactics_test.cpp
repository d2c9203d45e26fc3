// The built-in player's judgement on the lane, case by case.
#include "autoplay/lane_tactics.h"

#include <gtest/gtest.h>

namespace ak::autoplay {
namespace {

// One row of the steering table. The test compares signs and not amounts, so ChooseSteer may steer
// harder or softer without a change to the cases.
struct Case {
  const char* what;
  Vec2 player;
  std::vector<Vec2> enemies;
  int wantX;  // sign of the horizontal steer: -1, 0 or 1
  int wantY;
};

// Each comparison counts as 0 or 1: 0.3 gives 1 - 0 = 1, -0.3 gives 0 - 1 = -1. Only a steer of
// exactly 0 meets a wanted 0, so the slightest drift fails the case.
int Sign(float v) {
  return (v > 0) - (v < 0);
}

TEST(LaneTactics, SteersAsACarefulPlayerWould) {
  const Case cases[] = {
      {"nothing on the lane: back to the throwing spot", {-3, 1}, {}, 1, 0},
      {"an enemy far ahead and higher: line up with it", {0, 0}, {{15, 2.5f}}, 0, 1},
      {"an enemy far ahead and lower: line up with it", {0, 2}, {{15, -0.5f}}, 0, -1},
      {"the nearest enemy ahead decides, not the farther one", {0, 1}, {{18, 3}, {9, -1}}, 0, -1},
      {"an enemy closing in: keep the stand-off", {0, 1}, {{3, 1}}, -1, 0},
      {"an enemy within reach above: back off and duck", {0, 1}, {{1, 1.5f}}, -1, -1},
      {"an enemy within reach below: back off and rise", {0, 1}, {{1, 0.5f}}, -1, 1},
      {"pinned at the lane's end: sidestep only", {-6.8f, 1}, {{-6, 1.2f}}, 0, -1},
      {"within reach but at the top edge: duck under", {0, 3.4f}, {{1, 3.0f}}, -1, -1},
      {"an enemy behind, out of reach: ignore it", {0, 1}, {{-4, 1}}, 0, 0},
  };
  for (const Case& c : cases) {
    Steer s = ChooseSteer(c.player, c.enemies);
    EXPECT_EQ(Sign(s.x), c.wantX) << c.what;
    EXPECT_EQ(Sign(s.y), c.wantY) << c.what;
    // The sign says nothing of size, so the range of -1 to 1 on each axis is checked apart.
    EXPECT_LE(std::abs(s.x), 1.0f) << c.what;
    EXPECT_LE(std::abs(s.y), 1.0f) << c.what;
  }
}

// The points bracket the reach: 1 across with 1.5 up still touches, while 2.5 along either axis is
// too far.
TEST(LaneTactics, ReachIsTheFiguresTouchingDistance) {
  EXPECT_TRUE(WithinReach({0, 0}, {1.0f, 1.5f}));
  EXPECT_FALSE(WithinReach({0, 0}, {2.5f, 0}));
  EXPECT_FALSE(WithinReach({0, 0}, {0.5f, 2.5f}));
}

}  // namespace
}  // namespace ak::autoplay
