// A recorded run played again comes out the same: the same stage lines, frame by frame, and
// the same result, also when the frames took real, varying times.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <random>
#include <set>

#include "program/replay_run.h"
#include "tests/autoplay/quick_tables.h"
#include "tests/replay/replay_run.h"

namespace ak {
namespace {

namespace fs = std::filesystem;

class ReplayDeterminism : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    data_ = fs::temp_directory_path() / ("ak-replay-determinism-" + std::to_string(::getpid()));
    // Walkers that end a run within seconds once they reach the character, after a kill or two.
    test::WriteQuickTables(data_ / "Data", {1000, 12, 5000}, {1000, 12, 5000});
    // Walkers that fall to a throw or two and come in crowds, so one frame often holds
    // several kills (the skill's sweep, a throw through two), then a boss that ends the run.
    weak_ = fs::path(data_.string() + "-weak");
    test::WriteQuickTables(weak_ / "Data", {2, 3, 40}, {1000, 12, 5000});
  }
  static void TearDownTestSuite() {
    fs::remove_all(data_);
    fs::remove_all(weak_);
  }

  // Records the run, plays its replay through the file format and compares.
  // `keep` receives the replay, for a caller that looks at it too.
  static void RecordAndPlay(const test::RunPlan& plan, const std::string& name,
                            replay::Replay* keep = nullptr) {
    test::RecordedRun run = test::RecordStageRun(plan);
    if (keep && run.replay) *keep = *run.replay;
    ASSERT_TRUE(run.replay) << name;
    ASSERT_TRUE(run.replay->result) << name << ": the run did not end";
    auto read = replay::Read(replay::Write(*run.replay));
    ASSERT_TRUE(read) << name << ": " << read.error().message;
    auto played = PlayReplayHeadless(*read, {.keepLog = true});
    ASSERT_TRUE(played) << name << ": " << played.error().message;
    EXPECT_TRUE(played->matches) << name;
    ASSERT_TRUE(played->shown) << name;
    EXPECT_EQ(*played->shown, *run.replay->result) << name;
    const int64_t start = run.replay->header.startFrame;
    const std::vector<std::string> recorded = test::StageLines(run.log, start);
    ASSERT_GT(recorded.size(), 10u) << name;
    EXPECT_EQ(recorded.back().substr(recorded.back().find("Game Result")),
              "Game Result: wave " + std::to_string(run.replay->result->wave) + ", score " +
                  std::to_string(run.replay->result->score));
    EXPECT_EQ(test::StageLines(played->log, start), recorded) << name;
  }

  static inline fs::path data_, weak_;
};

// One test per platform and character, so the runner can take them side by side.
class EachSeed : public ReplayDeterminism,
                 public ::testing::WithParamInterface<std::tuple<const char*, int>> {};

TEST_P(EachSeed, PlaysBackToTheSameLines) {
  const auto [platform, character] = GetParam();
  for (uint64_t seed = 1; seed <= 20; ++seed) {
    const std::string name =
        std::string(platform) + " character " + std::to_string(character) + " seed " + std::to_string(seed);
    RecordAndPlay({.data = data_, .platform = platform, .character = character, .seed = seed}, name);
    if (HasFatalFailure()) return;
  }
}

INSTANTIATE_TEST_SUITE_P(PlatformsAndCharacters, EachSeed,
                         ::testing::Combine(::testing::Values("desktop", "android"),
                                            ::testing::Values(0, 1, 2)),
                         [](const auto& info) {
                           return std::string(std::get<0>(info.param)) + "_" +
                                  std::to_string(std::get<1>(info.param));
                         });

// A run after others in one game: the objects, ids and physics bodies the earlier stages made
// and let go must not change how this one plays, since its playback starts afresh.
TEST_F(ReplayDeterminism, ARunAfterEarlierRunsInTheSameGamePlaysBackTheSame) {
  struct Case {
    const char* platform;
    int character;
    uint64_t seed;
    int earlierRuns;
  };
  for (const Case& c : {Case{"desktop", 0, 3, 1}, Case{"android", 0, 2, 1}, Case{"android", 2, 4, 2},
                        Case{"desktop", 1, 5, 1}}) {
    const std::string name = std::string(c.platform) + " character " + std::to_string(c.character) +
                             " seed " + std::to_string(c.seed) + " after " + std::to_string(c.earlierRuns);
    RecordAndPlay({.data = weak_,
                   .platform = c.platform,
                   .character = c.character,
                   .seed = c.seed,
                   .earlierRuns = c.earlierRuns},
                  name);
  }
}

TEST_F(ReplayDeterminism, ARunWithVaryingFrameTimesPlaysBackHeadlessToTheSameResult) {
  for (const char* platform : {"desktop", "android"}) {
    // A window's frames: mostly near 60 Hz, some fast, some stalls, in the clock's quanta.
    std::mt19937 jitter(7);
    std::uniform_int_distribution<int> ticks(40, 450);
    test::RunPlan plan{.data = data_, .platform = platform, .character = 1, .seed = 5};
    plan.frameTime = [&] { return ticks(jitter) * Clock::kRealTimeQuantum; };
    replay::Replay recorded;
    RecordAndPlay(plan, platform, &recorded);
    EXPECT_EQ(recorded.header.fixedFrameTime, 0) << "each frame carries its own time";
    std::set<double> times;
    for (const auto& f : recorded.frames) times.insert(f.dt);
    EXPECT_GT(times.size(), 100u) << platform;
  }
}

}  // namespace
}  // namespace ak
