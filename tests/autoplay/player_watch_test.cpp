// The measure of how alike a run's input is to the built-in player's decisions, and where a
// long run is watched.
#include <gtest/gtest.h>

#include "autoplay/player_watch.h"

namespace ak::autoplay {
namespace {

// Sets the horizontal axis alone, so two results differ in nothing but that axis.
Action Steer(float x) {
  Action a;
  a.horizontal = x;
  return a;
}

TEST(PlayerWatch, ALongRunIsWatchedInWindowsFromItsStartThatTheSeedPlaces) {
  EXPECT_EQ(WatchWindows(600, 1).size(), 1u);
  EXPECT_EQ(WatchWindows(600, 1)[0].end, 600) << "a short run is watched whole";
  for (const int64_t frames : {int64_t{20'000}, int64_t{432'000}}) {
    const std::vector<WatchWindow> a = WatchWindows(frames, 1), b = WatchWindows(frames, 2);
    ASSERT_EQ(a.size(), b.size());
    EXPECT_EQ(a.front().begin, 0) << "the stage's start is always watched";
    // Starting at -1 lets the first window begin at 0. A later window may begin exactly where the
    // one before ended, since end is the first frame no longer watched.
    int64_t watched = 0, last = -1;
    bool moved = false;
    for (size_t i = 0; i < a.size(); ++i) {
      EXPECT_GE(a[i].begin, last) << "in order, none overlapping";
      EXPECT_LE(a[i].end, frames);
      watched += a[i].end - a[i].begin;
      last = a[i].end;
      // Windows are paired by index, which the equal sizes asserted above allow. One that differs
      // is enough, as the first is expected at 0.
      moved = moved || a[i].begin != b[i].begin;
    }
    EXPECT_GE(watched, std::min(frames, kWatchedFrames));
    EXPECT_GE(watched, frames / kWatchOneIn - kWatchWindow);
    EXPECT_LE(watched, std::max(kWatchedFrames, frames / kWatchOneIn));
    EXPECT_TRUE(moved) << "another seed, other places";
  }
}

TEST(PlayerWatch, TheInputAtTheLagWhereItFollowsTheDecisionsMostCounts) {
  struct Case {
    const char* name;
    int late;         // frames the run's input follows the decisions
    int changeOneIn;  // every n-th decision reaches the run as another value (0: none)
    bool builtIn;
  };
  const Case cases[] = {
      {"the decisions themselves", 0, 0, true},
      {"a frame late", 1, 0, true},
      {"eight frames late", 8, 0, true},
      {"nine frames late: past the lags looked at", 9, 0, false},
      {"one in ten changed", 0, 10, true},
      {"one in two changed: half alike, the least that counts", 0, 2, true},
      {"every one changed", 0, 1, false},
  };
  for (const Case& c : cases) {
    LikenessCount count;
    std::vector<Action> decided(400), did(400);
    // A decision falls on every third frame, and seven in a row all differ (0, 3/7, 6/7, 2/7, 5/7,
    // 1/7, 4/7), so a lag wrong by a few decisions does not match by chance.
    for (size_t i = 0; i < decided.size(); i += 3) decided[i] = Steer(static_cast<float>(i % 7) / 7);
    for (size_t i = 0; i + c.late < did.size(); ++i) {
      did[i + c.late] = decided[i];
      // i / 3 numbers the decisions: with changeOneIn 2, numbers 0, 2, 4 and so on are replaced.
      // No decision steers to -1, so a replaced one cannot match. Any() leaves frames without an
      // action alone.
      if (c.changeOneIn && decided[i].Any() && (i / 3) % c.changeOneIn == 0) did[i + c.late] = Steer(-1);
    }
    for (size_t i = 0; i < did.size(); ++i) count.Add(did[i], decided[i]);
    const Likeness l = count.Best();
    EXPECT_EQ(IsBuiltInPlayers(l), c.builtIn) << c.name << ": " << l.matching << " of " << l.acting;
    if (c.builtIn) {
      EXPECT_EQ(l.lag, c.late) << c.name;
    }
  }
}

TEST(PlayerWatch, AxesAreAlikeWithinTheirSlackAndPointersWithinTheirs) {
  // Half and twice the slack keep float rounding at the exact limit out of the result.
  EXPECT_TRUE(Alike(Steer(0.5f), Steer(0.5f + kAxisSlack / 2)));
  EXPECT_FALSE(Alike(Steer(0.5f), Steer(0.5f + kAxisSlack * 2)));
  EXPECT_FALSE(Alike(Steer(0.5f), Action{}));
  Action tap, near, far;
  tap.pointers = {{PointerEvent::Kind::kDown, {400, 800}, 1}};
  // The pointer limit is inclusive: exactly kPointerSlack away is alike, one more is not.
  near.pointers = {{PointerEvent::Kind::kDown, {400 + kPointerSlack, 800}, 1}};
  far.pointers = {{PointerEvent::Kind::kDown, {400, 800 + kPointerSlack + 1}, 1}};
  EXPECT_TRUE(Alike(tap, near));
  EXPECT_FALSE(Alike(tap, far));
  Action other = tap;
  other.pointers[0].id = 2;
  EXPECT_FALSE(Alike(tap, other)) << "another finger";
}

}  // namespace
}  // namespace ak::autoplay
