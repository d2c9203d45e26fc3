// Watching a checked run: a replay the real game server serves is fetched with --watch (or the
// ready scene's WATCH) and plays to the same stage lines and result as the recorded run;
// each way it cannot be watched has its message; and nothing of a watched run is sent or kept.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <nlohmann/json.hpp>
#include <sstream>

#include "app/object_names.h"
#include "platform/core/settings.h"
#include "program/playback_pace.h"
#include "replay/replay_format.h"
#include "tests/autoplay/quick_tables.h"
#include "tests/data/game_server.h"
#include "tests/support/log_file.h"
#include "tests/support/run_game.h"

namespace ak {
namespace {

namespace fs = std::filesystem;

constexpr const char* kRunId = "watchrun0123456789abcdefABCDEF";

std::string ReadAll(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// Every file under `dir` with its bytes.
std::map<std::string, std::string> Files(const fs::path& dir) {
  std::map<std::string, std::string> out;
  std::error_code ec;
  for (const auto& e : fs::recursive_directory_iterator(dir, ec))
    if (e.is_regular_file()) out[fs::relative(e.path(), dir).string()] = ReadAll(e.path());
  return out;
}

std::vector<std::string> StageLines(const fs::path& log, int64_t startFrame) {
  std::vector<std::string> out;
  for (const test::LogLine& l : test::ReadLogFile(log)) {
    if (std::stoll(l.text.substr(0, l.text.find('\t'))) <= startFrame) continue;
    if (l.message.starts_with("Kept score ")) continue;
    out.push_back(l.text);
    if (l.message.starts_with("Game Result: ")) break;
  }
  return out;
}

bool Logged(const fs::path& log, const std::string& part) {
  for (const test::LogLine& l : test::ReadLogFile(log))
    if (l.message.find(part) != std::string::npos) return true;
  return false;
}

fs::path ShippedTables() {
  const char* source = std::getenv("AK_SOURCE_DIR");
  return fs::path(source ? source : ".") / "assets" / "Data";
}

// One recorded run (quick tables: over in well under a minute), kept as a checked run by a
// real game server; the data folder the game keeps its files in is the test's own.
class Watching : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    dir_ = new fs::path(fs::temp_directory_path() / ("ak-watch-" + std::to_string(::getpid())));
    test::WriteQuickTables(*dir_ / "Data", {1000, 12, 5000}, {1000, 12, 5000});
    ::setenv("XDG_DATA_HOME", (*dir_ / "data").c_str(), 1);
    ::setenv("XDG_CONFIG_HOME", (*dir_ / "config").c_str(), 1);
    server_ = new test::GameServer(ShippedTables());
    const fs::path file = *dir_ / "run.akreplay";
    ASSERT_EQ(test::RunWith({"--headless", "--seed", "3", "--data", dir_->string(), "--server", server_->BaseUrl(),
                             "--autoplay", "--char", "1", "--runs", "1", "--seconds", "120", "--record",
                             file.string(), "--log-file", (*dir_ / "recorded.log").string()}),
              0);
    bytes_ = new std::string(ReadAll(file));
    auto replay = replay::Read(*bytes_);
    ASSERT_TRUE(replay) << replay.error().message;
    ASSERT_TRUE(replay->result);
    replay_ = new replay::Replay(*replay);
    Keep(kRunId, *bytes_);
  }
  static void TearDownTestSuite() {
    delete server_;
    delete replay_;
    delete bytes_;
    std::error_code ec;
    fs::remove_all(*dir_, ec);
    delete dir_;
  }

  // Bytes kept as the verified replay of a run of UTest's under that RunId.
  static void Keep(const std::string& runId, const std::string& bytes) {
    server::Store& store = server_->store();
    ASSERT_TRUE(store.register_user("UTest").ok());
    const auto& result = replay_->result;
    auto stored = store.record_run("UTest", result->score, result->wave, runId);
    ASSERT_TRUE(stored.ok() && *stored == server::RunOutcome::Stored);
    auto kept = store.keep_replay("UTest", runId, bytes);
    ASSERT_TRUE(kept.ok() && kept->outcome == server::ReplayOutcome::Stored);
    auto verdict = store.set_verdict(kept->replay.run, server::ReplayState::Verified, "",
                                     server::CheckedPlay{result->wave, ""});
    ASSERT_TRUE(verdict.ok() && *verdict);
  }
  static std::string ReplayUrl(const std::string& runId) { return server_->BaseUrl() + "replay/" + runId; }

  static fs::path* dir_;
  static test::GameServer* server_;
  static std::string* bytes_;
  static replay::Replay* replay_;
};
fs::path* Watching::dir_ = nullptr;
test::GameServer* Watching::server_ = nullptr;
std::string* Watching::bytes_ = nullptr;
replay::Replay* Watching::replay_ = nullptr;

TEST_F(Watching, AServedRunPlaysAsRecordedAndNothingOfItIsSentOrKept) {
  const auto before = Files(*dir_ / "data");
  const auto configBefore = Files(*dir_ / "config");
  auto runs = server_->store().run_count("UTest");
  ASSERT_TRUE(runs.ok());
  const fs::path log = *dir_ / "watched.log";
  ASSERT_EQ(test::RunWith({"--headless", "--watch", ReplayUrl(kRunId), "--log-file", log.string()}), 0);

  const std::vector<std::string> recorded = StageLines(*dir_ / "recorded.log", replay_->header.startFrame);
  ASSERT_GT(recorded.size(), 10u);
  EXPECT_NE(recorded.back().find("Game Result: wave " + std::to_string(replay_->result->wave) + ", score " +
                                 std::to_string(replay_->result->score)),
            std::string::npos);
  EXPECT_EQ(StageLines(log, replay_->header.startFrame), recorded);
  EXPECT_TRUE(Logged(log, "Watch: left the run"));

  // Nothing sent: no score, no replay, no report; the server holds the runs it held.
  for (const test::LogLine& l : test::ReadLogFile(log)) {
    EXPECT_EQ(l.message.find("Update"), std::string::npos) << l.text;
    EXPECT_EQ(l.message.find("ReplayUpload"), std::string::npos) << l.text;
  }
  EXPECT_EQ(*server_->store().run_count("UTest"), *runs);
  // Nothing kept: no replay, score or setting of the watched run.
  EXPECT_EQ(Files(*dir_ / "data"), before);
  EXPECT_EQ(Files(*dir_ / "config"), configBefore);
}

TEST_F(Watching, EachRunThatCannotBeWatchedHasItsMessage) {
  std::string damaged = *bytes_;
  damaged[damaged.size() / 2] = static_cast<char>(damaged[damaged.size() / 2] ^ 0x5a);
  Keep("watchdamaged0123456789abcdef", damaged);
  std::string newer = *bytes_;
  newer[4] = static_cast<char>(newer[4] + 9);  // the format's version
  Keep("watchnewer0123456789abcdefgh", newer);
  struct Case {
    const char* name;
    std::string url;
    std::string words;
  };
  const Case cases[] = {
      {"damaged", ReplayUrl("watchdamaged0123456789abcdef"), "The replay cannot be played: corrupted"},
      {"newer", ReplayUrl("watchnewer0123456789abcdefgh"), "The replay cannot be played: made by a newer game"},
      {"missing", ReplayUrl("watchmissing0123456789abcdef"), "There is no checked run to watch there."},
      {"malformed", ReplayUrl("short"), "The replay could not be fetched: the server answered 400."},
      {"unreachable", "http://127.0.0.1:1/replay/" + std::string(kRunId),
       "The replay could not be fetched: no answer from the server."},
  };
  const auto before = Files(*dir_ / "data");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const fs::path log = *dir_ / (std::string(c.name) + ".log");
    EXPECT_EQ(test::RunWith({"--headless", "--watch", c.url, "--log-file", log.string(), "--frames", "600"}), 2);
    EXPECT_TRUE(Logged(log, "Watch: " + c.words)) << ReadAll(log);
    EXPECT_FALSE(Logged(log, "Game Result"));
  }
  EXPECT_EQ(Files(*dir_ / "data"), before);
}

TEST(WatchOption, ABadUrlIsRefusedWithExitCode2) {
  for (const char* url : {"ftp://host/replay/x", "http://", "http:// host/x", "replay/abc", "http://user@host/x"}) {
    SCOPED_TRACE(url);
    EXPECT_EQ(test::RunWith({"--headless", "--watch", url}), 2);
  }
  EXPECT_EQ(test::RunWith({"--headless", "--watch", "http://127.0.0.1:1/replay/x", "--autoplay"}), 2);
}

// The pace of a watched run in real time: at 4x four frames run where one runs at 1x, none
// while paused, and time spent paused is not made up afterwards.
TEST(PlaybackPace, FourTimesAsFastAndNothingWhilePaused) {
  using Clock = PlaybackPace::Clock;
  auto framesIn = [](PlaybackPace& pace, Clock::time_point& now, double seconds) {
    int frames = 0;
    const auto end = now + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(seconds));
    for (; now < end; now += std::chrono::milliseconds(1)) {
      while (pace.Due(now)) {
        pace.Ran(1.0 / 60.0);
        ++frames;
      }
    }
    return frames;
  };
  Clock::time_point now{};
  PlaybackPace pace;
  pace.Start(now);
  const int normal = framesIn(pace, now, 1);
  EXPECT_NEAR(normal, 60, 1);
  pace.SetSpeed(4, now);
  EXPECT_NEAR(framesIn(pace, now, 1), 4 * normal, 2);
  pace.SetPaused(true, now);
  EXPECT_EQ(framesIn(pace, now, 5), 0);
  pace.SetPaused(false, now);
  pace.SetSpeed(2, now);
  EXPECT_NEAR(framesIn(pace, now, 1), 2 * normal, 2) << "no rush to make up the pause";

  PlaybackPace headless(false);
  headless.Start(now);
  EXPECT_TRUE(headless.Due(now));
  headless.SetPaused(true, now);
  EXPECT_FALSE(headless.Due(now + std::chrono::hours(1)));
}

}  // namespace
}  // namespace ak
