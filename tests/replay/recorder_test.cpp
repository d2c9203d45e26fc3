// The recorder on the command line: a run the game leaves before it ends is written by
// --record too, without a result, and plays back as far as it went. A finished run is kept to
// be sent under the RunId of its score upload.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <memory>

#include "data/pending_replays.h"
#include "data/pending_scores.h"
#include "platform/core/engine.h"
#include "platform/core/settings.h"
#include "platform/input/input_system.h"
#include "replay/replay_format.h"
#include "replay/replay_recorder.h"
#include "tests/autoplay/quick_tables.h"
#include "tests/replay/replay_run.h"
#include "tests/support/log_file.h"
#include "tests/support/run_game.h"

namespace ak {
namespace {

namespace fs = std::filesystem;

// The input and the scenes outlive the recorder: once it is gone, they call nothing of it
// (under ASan a listener left behind is a use of freed memory).
TEST(ReplayRecorder, TakesItsListenersBackWhenItGoes) {
  Engine engine;
  InputSystem& input = engine.AddSystem<InputSystem>(engine);
  engine.scenes().Register("Empty", {.build = [](Engine&) {}});
  auto recorder = std::make_unique<replay::ReplayRecorder>(engine, input, replay::RecorderOptions{});
  recorder.reset();
  ASSERT_TRUE(engine.scenes().LoadNow("Empty").ok());
  input.OnInput();
  EXPECT_EQ(engine.scenes().ActiveName(), "Empty");
}

TEST(ReplayRecorder, ARunLeftBeforeItsEndIsWrittenWithoutAResultAndPlaysAsFarAsItWent) {
  const fs::path dir = fs::temp_directory_path() / ("ak-replay-recorder-" + std::to_string(::getpid()));
  fs::create_directories(dir);
  const fs::path file = dir / "left.akreplay";
  ASSERT_EQ(test::RunWith({"--headless", "--scene", "Stage", "--autoplay", "--seconds", "3", "--seed", "8",
                           "--record", file.string(), "--log-file", (dir / "recorded.log").string()}),
            0);
  auto replay = replay::ReadFile(file.string());
  ASSERT_TRUE(replay) << replay.error().message;
  EXPECT_FALSE(replay->result);
  EXPECT_EQ(replay->header.startFrame, 0);
  EXPECT_EQ(replay->header.fixedFrameTime, 1.0 / 60);
  EXPECT_EQ(replay->frames.size(), 180u);
  bool moved = false;
  for (const auto& f : replay->frames) moved = moved || f.input.held != 0 || f.input.horizontal != 0;
  EXPECT_TRUE(moved) << "the built-in player's keys are in it";

  ASSERT_EQ(
      test::RunWith({"--headless", "--replay", file.string(), "--log-file", (dir / "played.log").string()}),
      0);
  auto lines = [](const fs::path& log) {
    std::vector<std::string> out;
    for (const auto& l : test::ReadLogFile(log)) {
      if (!l.text.starts_with("0\t")) out.push_back(l.text);  // frame 0 loads the tables
    }
    return out;
  };
  const auto recorded = lines(dir / "recorded.log");
  EXPECT_GT(recorded.size(), 5u);
  EXPECT_EQ(lines(dir / "played.log"), recorded);
  fs::remove_all(dir);
}

TEST(ReplayRecorder, AFinishedRunIsKeptUnderTheRunIdOfItsKeptScore) {
  const fs::path dir = fs::temp_directory_path() / ("ak-replay-kept-" + std::to_string(::getpid()));
  test::WriteQuickTables(dir / "Data", {1000, 12, 5000}, {1000, 12, 5000});
  // The recording engine's server is unreachable: the score and its replay both stay.
  test::RecordedRun run = test::RecordStageRun({.data = dir, .seed = 5});
  ASSERT_TRUE(run.replay && run.replay->result);
  const Settings settings;
  const std::vector<PendingScore> scores = PendingScores::Load(PendingScores::File(settings));
  const std::vector<PendingReplay> replays = PendingReplays::Load(PendingReplays::Folder(settings));
  ASSERT_FALSE(scores.empty());
  ASSERT_FALSE(replays.empty());
  const PendingScore& score = scores.back();
  EXPECT_EQ(score.score, run.replay->result->score);
  EXPECT_EQ(replays.back(), (PendingReplay{score.runId, score.userId, score.server}));
  EXPECT_EQ(PendingReplays::Bytes(PendingReplays::Folder(settings), score.runId), replay::Write(*run.replay))
      << "the bytes the recorder wrote";
  fs::remove_all(dir);
}

}  // namespace
}  // namespace ak
