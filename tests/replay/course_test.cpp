// A whole course against a real game server: title, login, ready, the stage through the
// loading scene (so the stage starts mid-run, on a clock well past zero), game over. Its
// replay, kept in the replays folder and written by --record, plays back on the command line
// to the same stage lines and result.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <set>

#include "platform/core/settings.h"
#include "replay/replay_format.h"
#include "replay/replay_recorder.h"
#include "tests/autoplay/quick_tables.h"
#include "tests/data/game_server.h"
#include "tests/support/log_file.h"
#include "tests/support/run_game.h"

namespace ak {
namespace {

namespace fs = std::filesystem;

fs::path ShippedTables() {
  const char* source = std::getenv("AK_SOURCE_DIR");
  return fs::path(source ? source : ".") / "assets" / "Data";
}

// "<frame>\t<seconds>\t<level>\t<message>" of the lines after `startFrame`, to the result.
std::vector<std::string> StageLines(const fs::path& log, int64_t startFrame) {
  std::vector<std::string> out;
  for (const test::LogLine& l : test::ReadLogFile(log)) {
    if (std::stoll(l.text.substr(0, l.text.find('\t'))) <= startFrame) continue;
    out.push_back(l.text);
    if (l.message.starts_with("Game Result: ")) break;
  }
  return out;
}

std::set<fs::path> Kept() {
  std::set<fs::path> out;
  std::error_code ec;
  for (const auto& e : fs::directory_iterator(Settings::DataFolder() / "replays", ec)) out.insert(e.path());
  return out;
}

TEST(ReplayCourse, ARunPlayedThroughTheGameComesBackTheSame) {
  const fs::path dir = fs::temp_directory_path() / ("ak-replay-course-" + std::to_string(::getpid()));
  test::WriteQuickTables(dir / "Data", {1000, 12, 5000}, {1000, 12, 5000});
  // A data folder of its own: other courses running beside this one keep their runs too.
  ::setenv("XDG_DATA_HOME", (dir / "home").c_str(), 1);
  for (const char* platform : {"desktop", "android"}) {
    SCOPED_TRACE(platform);
    const fs::path file = dir / (std::string(platform) + ".akreplay");
    const fs::path recordedLog = dir / "recorded.log", playedLog = dir / "played.log";
    const std::set<fs::path> before = Kept();
    {
      test::GameServer server{ShippedTables()};
      ASSERT_EQ(test::RunWith({"--headless",
                               "--seed",
                               "3",
                               "--data",
                               dir.string(),
                               "--server",
                               server.BaseUrl(),
                               "--autoplay",
                               "--char",
                               "2",
                               "--runs",
                               "1",
                               "--seconds",
                               "120",
                               "--platform",
                               platform,
                               "--record",
                               file.string(),
                               "--log-file",
                               recordedLog.string()}),
                0);
    }
    auto replay = replay::ReadFile(file.string());
    ASSERT_TRUE(replay) << replay.error().message;
    ASSERT_TRUE(replay->result);
    EXPECT_GT(replay->header.startFrame, 10) << "the stage came after the title and the ready scene";
    EXPECT_EQ(replay->header.character, 2);
    EXPECT_EQ(replay->header.platform, platform);
    EXPECT_EQ(replay->header.userId, std::string(platform) == "android" ? "AndroidPlayer" : "UTest");

    // The finished run is also among the kept ones, the same bytes.
    std::set<fs::path> added;
    for (const fs::path& p : Kept()) {
      if (!before.contains(p)) added.insert(p);
    }
    ASSERT_EQ(added.size(), 1u);
    auto kept = replay::ReadFile(added.begin()->string());
    ASSERT_TRUE(kept);
    EXPECT_EQ(replay::Write(*kept), replay::Write(*replay));

    ASSERT_EQ(test::RunWith({"--headless", "--replay", file.string(), "--log-file", playedLog.string()}), 0);
    const std::vector<std::string> recorded = StageLines(recordedLog, replay->header.startFrame);
    ASSERT_GT(recorded.size(), 10u);
    EXPECT_EQ(recorded.back().substr(recorded.back().find("Game Result")),
              "Game Result: wave " + std::to_string(replay->result->wave) + ", score " +
                  std::to_string(replay->result->score));
    EXPECT_EQ(StageLines(playedLog, replay->header.startFrame), recorded);
    // The playback reports and uploads nothing: neither to the games service nor the server.
    for (const test::LogLine& l : test::ReadLogFile(playedLog)) {
      EXPECT_EQ(l.message.find("Update"), std::string::npos) << l.text;
    }
  }
  fs::remove_all(dir);
}

}  // namespace
}  // namespace ak
