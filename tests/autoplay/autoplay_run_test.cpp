// The built-in player on the real game, headless: it must do better than no player at all.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "program/game_runner.h"
#include "tests/autoplay/quick_tables.h"
#include "tests/support/log_file.h"
#include "tests/support/run_game.h"

namespace ak {
namespace {

namespace fs = std::filesystem;

using test::RunWith;

// A stage whose waves come quickly, so a run that stands still is soon over.
class AutoplayRun : public ::testing::Test {
 protected:
  void SetUp() override {
    dir = fs::temp_directory_path() / ("ak-autoplay-" + std::to_string(::getpid()));
    // Every enemy hits hard: four touches end the run.
    test::WriteQuickTables(dir / "Data", {25, 4, 10}, {25, 4, 150});
  }
  void TearDown() override { fs::remove_all(dir); }

  struct Outcome {
    double endedAt = 0;  // game seconds at "Game is over", or the last line's
    int kills = 0;
    int skills = 0;
    int upgrades = 0;
    bool over = false;
  };

  Outcome Play(std::vector<std::string> extra) {
    fs::path log = dir / "run.log";
    // Thirty frames a second: the same physics steps, half the drawing.
    std::vector<std::string> args{"--headless", "--fixed-dt", "0.0333333", "--scene", "Stage",
                                  "--seed",     "7",          "--seconds", "30",      "--data",
                                  dir.string(), "--log-file", log.string()};
    args.insert(args.end(), extra.begin(), extra.end());
    EXPECT_EQ(RunWith(args), 0);
    Outcome out;
    for (const test::LogLine& line : test::ReadLogFile(log)) {
      const std::string& message = line.message;
      if (!out.over) out.endedAt = line.seconds;
      if (message == "Game is over") out.over = true;
      if (message.ends_with(": Dead")) ++out.kills;
      if (message == "Launch Skill!!") ++out.skills;
      if (message.starts_with("Selected ") && message.ends_with(" Upgrade")) ++out.upgrades;
    }
    return out;
  }

  fs::path dir;
};

TEST_F(AutoplayRun, OutlivesAndOutscoresAStageLeftAlone) {
  Outcome idle = Play({});
  ASSERT_TRUE(idle.over) << "the fixture stage must end a run left alone";
  // The idle built-in player gives no input on the stage: the run is the one left alone.
  for (const char* platform : {"desktop", "android"}) {
    Outcome standing = Play({"--platform", platform, "--autoplay", "--idle"});
    EXPECT_TRUE(standing.over) << platform;
    EXPECT_EQ(standing.endedAt, idle.endedAt) << platform;
    EXPECT_EQ(standing.kills, idle.kills) << platform;
    EXPECT_EQ(standing.skills + standing.upgrades, 0) << platform;
  }
  // The phone's player steers by the pad and throws by the on-screen button.
  for (const char* platform : {"desktop", "android"}) {
    Outcome played = Play({"--platform", platform, "--autoplay"});
    EXPECT_GT(played.endedAt, idle.endedAt + 5) << platform;
    // Every kill scores.
    EXPECT_GT(played.kills, 2 * idle.kills) << platform;
    EXPECT_GT(played.skills, 0) << platform;
    EXPECT_GT(played.upgrades, 0) << platform;
  }
}

}  // namespace
}  // namespace ak
