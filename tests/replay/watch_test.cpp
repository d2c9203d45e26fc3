// Watching a checked run: a replay the real game server serves is fetched with --watch (or the
// ready scene's WATCH) and plays to the same stage lines and result as the recorded run;
// each way it cannot be watched has its message; and nothing of a watched run is sent or kept.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <nlohmann/json.hpp>
#include <sstream>

#include "app/object_names.h"
#include "platform/core/settings.h"
#include "program/playback_pace.h"
#include "replay/replay_format.h"
#include "tests/autoplay/quick_tables.h"
#include "tests/data/game_server.h"
#include "tests/support/folder_files.h"
#include "tests/support/log_file.h"
#include "tests/support/run_game.h"

namespace ak {
namespace {

namespace fs = std::filesystem;

// A RunId in a form the server takes; "short", further down, is answered with 400.
constexpr const char* kRunId = "watchrun0123456789abcdefABCDEF";

// Reads in binary so that replay bytes arrive unchanged. A file that cannot be opened gives an
// empty string, which the replay reader or the JSON parser then rejects.
std::string ReadAll(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

bool Logged(const fs::path& log, const std::string& part) {
  for (const test::LogLine& l : test::ReadLogFile(log))
    if (l.message.find(part) != std::string::npos) return true;
  return false;
}

using Box = std::array<float, 4>;

// The rectangles of the dumped scene's active objects by name, and the scene's name.
std::pair<std::string, std::map<std::string, Box>> Dumped(const fs::path& file) {
  auto json = nlohmann::json::parse(ReadAll(file));
  std::map<std::string, Box> rects;
  for (const auto& o : json["objects"]) {
    // Inactive objects and those without a rectangle are left out, so finding a name in the map
    // also shows that the object is active.
    if (!o["active"].get<bool>() || o["rect"].is_null()) continue;
    const std::string path = o["path"];
    // The key is the last part of the path: "A/B/C" becomes "C". Without a slash, rfind gives
    // npos, and adding 1 wraps to 0, which keeps the whole path. Of two objects with the same
    // name, the later one wins.
    rects[path.substr(path.rfind('/') + 1)] = o["rect"].get<Box>();
  }
  return {json["scene"].get<std::string>(), rects};
}

// A Box is x, y, width and height. The comparisons are strict, so boxes that share just an edge do
// not overlap: one from 0 to 10 and one starting at 10 fail on 10 < 10.
bool Overlap(const Box& a, const Box& b) {
  return a[0] < b[0] + b[2] && b[0] < a[0] + a[2] && a[1] < b[1] + b[3] && b[1] < a[1] + a[3];
}

fs::path ShippedTables() {
  const char* source = std::getenv("AK_SOURCE_DIR");
  return fs::path(source ? source : ".") / "assets" / "Data";
}

// One recorded run (quick tables: over in well under a minute), kept as a checked run by a
// real game server; the data folder the game keeps its files in is the test's own.
class Watching : public ::testing::Test {
 protected:
  // Runs once for the suite, because the tests share one recorded run. The environment is set
  // before the game starts, and the server is up before the recording, which needs its address.
  static void SetUpTestSuite() {
    dir_ = std::make_unique<fs::path>(fs::temp_directory_path() / ("ak-watch-" + std::to_string(::getpid())));
    test::WriteQuickTables(*dir_ / "Data", {1000, 12, 5000}, {1000, 12, 5000});
    ::setenv("XDG_DATA_HOME", (*dir_ / "data").c_str(), 1);
    ::setenv("XDG_CONFIG_HOME", (*dir_ / "config").c_str(), 1);
    // The server gets the shipped tables although the run uses the quick ones; Keep sets the
    // verdict itself.
    server_ = std::make_unique<test::GameServer>(ShippedTables());
    const fs::path file = *dir_ / "run.akreplay";
    // --runs 1 stops after the first run, and 120 seconds is the upper bound if it does not end.
    // An unfinished run would fail the result check below.
    ASSERT_EQ(
        test::RunWith({"--headless", "--seed", "3", "--data", dir_->string(), "--server", server_->BaseUrl(),
                       "--autoplay", "--char", "1", "--runs", "1", "--seconds", "120", "--record",
                       file.string(), "--log-file", (*dir_ / "recorded.log").string()}),
        0);
    // The exact bytes are held on to: they are served as they are, and changed copies of them
    // stand in for the damaged and newer replays.
    bytes_ = std::make_unique<std::string>(ReadAll(file));
    auto replay = replay::Read(*bytes_);
    ASSERT_TRUE(replay) << replay.error().message;
    ASSERT_TRUE(replay->result);
    replay_ = std::make_unique<replay::Replay>(*replay);
    // This has to come last, since Keep reads the score and wave from replay_.
    Keep(kRunId, *bytes_);
  }
  static void TearDownTestSuite() {
    server_.reset();
    replay_.reset();
    bytes_.reset();
    std::error_code ec;
    // With an error code, a folder that cannot be removed does not throw out of the teardown. The
    // path is released afterwards, as it is still needed here.
    fs::remove_all(*dir_, ec);
    dir_.reset();
  }

  // Bytes kept as the verified replay of a run of UTest's under that RunId.
  static void Keep(const std::string& runId, const std::string& bytes) {
    // The order matters: the user, then a run of that user, then the replay of that run, then a
    // verdict on it. A fatal failure here returns from Keep but does not stop the test that called
    // it.
    server::Store& store = server_->store();
    // Called again for the same user with each replay kept, so registering a known name has to
    // succeed.
    ASSERT_TRUE(store.register_user("UTest").ok());
    const auto& result = replay_->result;
    auto stored = store.record_run("UTest", result->score, result->wave, runId);
    ASSERT_TRUE(stored.ok() && *stored == server::RunOutcome::Stored);
    // The store takes the bytes without judging them: the damaged and newer copies must come back
    // as Stored too, so that the game is the one to find out.
    auto kept = store.keep_replay("UTest", runId, bytes);
    ASSERT_TRUE(kept.ok() && kept->outcome == server::ReplayOutcome::Stored);
    // Marks the replay as verified directly, without playing it, so that even bytes that cannot be
    // played are served for watching.
    auto verdict = store.set_verdict(kept->replay.run, server::ReplayState::Verified, "",
                                     server::CheckedPlay{result->wave, "", std::nullopt});
    ASSERT_TRUE(verdict.ok() && *verdict);
  }
  // BaseUrl ends in a slash, so the path is added without one.
  static std::string ReplayUrl(const std::string& runId) { return server_->BaseUrl() + "replay/" + runId; }

  static inline std::unique_ptr<fs::path> dir_;
  static inline std::unique_ptr<test::GameServer> server_;
  static inline std::unique_ptr<std::string> bytes_;
  static inline std::unique_ptr<replay::Replay> replay_;
};

TEST_F(Watching, AServedRunPlaysAsRecordedAndNothingOfItIsSentOrKept) {
  // The recording has already left files here, so the folder is compared with its own earlier
  // state instead of being expected empty.
  const auto before = test::FilesUnder(*dir_ / "data");
  const auto configBefore = test::FilesUnder(*dir_ / "config");
  auto runs = server_->store().run_count("UTest");
  ASSERT_TRUE(runs.ok());
  auto replayBytes = server_->store().replay_bytes("UTest");
  ASSERT_TRUE(replayBytes.ok());
  const fs::path log = *dir_ / "watched.log";
  // No --data is given, so the run can match only if playback takes the quick tables from the
  // replay itself.
  ASSERT_EQ(test::RunWith({"--headless", "--watch", ReplayUrl(kRunId), "--log-file", log.string()}), 0);

  const std::vector<std::string> recorded =
      test::StageLines(*dir_ / "recorded.log", replay_->header.startFrame);
  // Without this, two empty lists would compare equal and the test would prove nothing.
  ASSERT_GT(recorded.size(), 10u);
  EXPECT_NE(recorded.back().find("Game Result: wave " + std::to_string(replay_->result->wave) + ", score " +
                                 std::to_string(replay_->result->score)),
            std::string::npos);
  // The lines carry frame and time as well as text, so playback has to take up the recorded run's
  // clock, not count from the program's start.
  EXPECT_EQ(test::StageLines(log, replay_->header.startFrame), recorded);
  EXPECT_TRUE(Logged(log, "Watch: left the run"));

  // Nothing sent: no score, no replay, no report; the server holds the runs it held.
  for (const test::LogLine& l : test::ReadLogFile(log)) {
    EXPECT_EQ(l.message.find("Update"), std::string::npos) << l.text;
    EXPECT_EQ(l.message.find("ReplayUpload"), std::string::npos) << l.text;
  }
  EXPECT_EQ(*server_->store().run_count("UTest"), *runs);
  EXPECT_EQ(*server_->store().replay_bytes("UTest"), *replayBytes);
  // Nothing kept: no replay, score or setting of the watched run.
  EXPECT_EQ(test::FilesUnder(*dir_ / "data"), before);
  EXPECT_EQ(test::FilesUnder(*dir_ / "config"), configBefore);
}

TEST_F(Watching, EachRunThatCannotBeWatchedHasItsMessage) {
  std::string damaged = *bytes_;
  // An xor with a nonzero value changes the byte whatever it was. The length and the start of the
  // file stay as they were, so the file still looks like a replay at first.
  damaged[damaged.size() / 2] = static_cast<char>(damaged[damaged.size() / 2] ^ 0x5a);
  Keep("watchdamaged0123456789abcdef", damaged);
  std::string newer = *bytes_;
  // Raises the version while the rest stays intact, which keeps "made by a newer game" apart from
  // "corrupted".
  newer[4] = static_cast<char>(newer[4] + 9);  // the format's version
  Keep("watchnewer0123456789abcdefgh", newer);
  struct Case {
    const char* name;
    std::string url;
    std::string words;
  };
  // "missing" has a well-formed RunId that was never kept, while "malformed" is turned down for
  // its form. In the last case nothing answers at the address, so there is no status to report.
  const Case cases[] = {
      {"damaged", ReplayUrl("watchdamaged0123456789abcdef"), "The replay cannot be played: corrupted"},
      {"newer", ReplayUrl("watchnewer0123456789abcdefgh"),
       "The replay cannot be played: made by a newer game"},
      {"missing", ReplayUrl("watchmissing0123456789abcdef"), "There is no checked run to watch there."},
      {"malformed", ReplayUrl("short"), "The replay could not be fetched: the server answered 400."},
      {"unreachable", "http://127.0.0.1:1/replay/" + std::string(kRunId),
       "The replay could not be fetched: no answer from the server."},
  };
  const auto before = test::FilesUnder(*dir_ / "data");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // One log for each case, so a message from an earlier case cannot satisfy a later one.
    const fs::path log = *dir_ / (std::string(c.name) + ".log");
    // The 600 frames bound a watch that would otherwise hang. The exit code has to be 2 even
    // though the game itself shut down in order.
    EXPECT_EQ(test::RunWith({"--headless", "--watch", c.url, "--log-file", log.string(), "--frames", "600"}),
              2);
    EXPECT_TRUE(Logged(log, "Watch: " + c.words)) << ReadAll(log);
    EXPECT_FALSE(Logged(log, "Game Result"));
  }
  EXPECT_EQ(test::FilesUnder(*dir_ / "data"), before);

  // The message and BACK lie on screen inside the watch scene's panel.
  const fs::path dump = *dir_ / "message.json";
  // No frame limit here: after the failure the game must end by itself, with the message still on
  // screen when the scene is dumped.
  EXPECT_EQ(test::RunWith({"--headless", "--watch", cases[2].url, "--dump-scene", dump.string()}), 2);
  auto [scene, rects] = Dumped(dump);
  EXPECT_EQ(scene, "Watch");
  ASSERT_TRUE(rects.contains("WatchPanel"));
  const Box panel = rects["WatchPanel"];
  // The dump is measured on a 1920 by 1080 screen, so a box is inside when x plus width is at most
  // 1920 and y plus height at most 1080. Touching the edge is allowed.
  EXPECT_TRUE(panel[0] >= 0 && panel[1] >= 0 && panel[0] + panel[2] <= 1920 && panel[1] + panel[3] <= 1080);
  for (const char* name : {kWatchMessage, kWatchBackButton}) {
    ASSERT_TRUE(rects.contains(name)) << name;
    const Box& r = rects[name];
    EXPECT_TRUE(r[0] >= panel[0] && r[1] >= panel[1] && r[0] + r[2] <= panel[0] + panel[2] &&
                r[1] + r[3] <= panel[1] + panel[3])
        << name;
  }
}

TEST_F(Watching, WatchOnTheReadySceneIsOnScreenAndPlaysTheBestRunThenComesBack) {
  const fs::path dump = *dir_ / "ready.json";
  // A first, short start finds out where the button is drawn; the second start below presses it
  // there.
  ASSERT_EQ(test::RunWith({"--headless", "--scene", "Ready", "--server", server_->BaseUrl(), "--frames", "5",
                           "--dump-scene", dump.string()}),
            0);
  auto [scene, rects] = Dumped(dump);
  ASSERT_TRUE(rects.contains(kWatchButton));
  const Box watch = rects[kWatchButton];
  EXPECT_GE(watch[0], 0);
  EXPECT_GE(watch[1], 0);
  EXPECT_LE(watch[0] + watch[2], 1920);
  EXPECT_LE(watch[1] + watch[3], 1080);
  for (const char* other : {kStartButton, "BackButton", "RankButton", "ReportButton", "SettingsButton",
                            "CharacterInfo", "Character_0", "Character_1", "Character_2"}) {
    // The check has to come before the lookup: rects[other] would add a missing name as an
    // all-zero box, which could pass as not overlapping.
    ASSERT_TRUE(rects.contains(other)) << other;
    EXPECT_FALSE(Overlap(watch, rects[other])) << other;
  }

  // Pressed where it is drawn.
  const fs::path course = *dir_ / "watch-course.txt";
  const float x = watch[0] + watch[2] / 2, y = watch[1] + watch[3] / 2;
  // Each line is a time in seconds, an event and its position. The press lasts 0.05 seconds, about
  // three frames at 60 Hz, so down and up fall in different frames.
  std::ofstream(course) << "1 pointer-down " << x << " " << y << "\n1.05 pointer-up " << x << " " << y
                        << "\n";
  const auto before = test::FilesUnder(*dir_ / "data");
  const fs::path log = *dir_ / "ready-watch.log", end = *dir_ / "after.json";
  // The 3000 frames have to cover the press, the fetch, the whole run and the way back, because
  // the dump at the end must show the ready scene again.
  ASSERT_EQ(test::RunWith({"--headless", "--scene", "Ready", "--server", server_->BaseUrl(), "--input",
                           course.string(), "--frames", "3000", "--log-file", log.string(), "--dump-scene",
                           end.string()}),
            0);
  // The button asks for best.json rather than a RunId, so the server chooses which run is played.
  EXPECT_TRUE(Logged(log, "Watch: fetching " + server_->BaseUrl() + "replay/best.json"));
  EXPECT_TRUE(Logged(log, "Watch: playing the run of UTest"));
  // The frames spent on the ready scene must not show: the lines are the recorded ones, with the
  // same frame numbers and times.
  EXPECT_EQ(test::StageLines(log, replay_->header.startFrame),
            test::StageLines(*dir_ / "recorded.log", replay_->header.startFrame));
  EXPECT_TRUE(Logged(log, "Watch: left the run"));
  EXPECT_EQ(Dumped(end).first, "Ready") << "back at the ready scene";
  EXPECT_EQ(test::FilesUnder(*dir_ / "data"), before);
}

// The controls over the watched stage: on screen inside their bar, and working when pressed
// where they are drawn (pause stops the run's clock; the speeds are taken).
TEST_F(Watching, ThePlaybackControlsAreOnTheBarAndWork) {
  // Input scripts follow the run's clock, which begins at the replay's start time and not at zero,
  // so the times below are offsets from t.
  const double t = replay_->header.startTime;
  const fs::path dump = *dir_ / "watched.json";
  // Thirty frames are enough to have the stage and its bar up, and the run is still going when the
  // scene is dumped.
  ASSERT_EQ(test::RunWith({"--headless", "--watch", ReplayUrl(kRunId), "--frames", "30", "--dump-scene",
                           dump.string()}),
            0);
  auto [scene, rects] = Dumped(dump);
  EXPECT_EQ(scene, "Stage");
  ASSERT_TRUE(rects.contains(kWatchBar));
  const Box bar = rects[kWatchBar];
  EXPECT_TRUE(bar[0] >= 0 && bar[1] >= 0 && bar[0] + bar[2] <= 1920 && bar[1] + bar[3] <= 1080);
  std::vector<std::string> controls{kWatchPauseButton, kWatchLeaveButton, kWatchCaption};
  for (int times : {1, 2, 4}) controls.push_back(WatchSpeedButton(times));
  for (const std::string& name : controls) {
    ASSERT_TRUE(rects.contains(name)) << name;
    const Box& r = rects[name];
    EXPECT_TRUE(r[0] >= bar[0] && r[1] >= bar[1] && r[0] + r[2] <= bar[0] + bar[2] &&
                r[1] + r[3] <= bar[1] + bar[3])
        << name << " lies outside the bar";
    // Each pair is tested in both orders, which costs little and names both controls if they
    // collide.
    for (const std::string& other : controls) {
      if (other == name) continue;
      EXPECT_FALSE(Overlap(r, rects[other])) << name << " and " << other;
    }
  }

  // Writes a press at the middle of the box, released 0.05 seconds later: at 2.5 it gives a
  // pointer-down at 2.5 and a pointer-up at 2.55.
  auto press = [&](std::ostream& out, double at, const Box& r) {
    const float x = r[0] + r[2] / 2, y = r[1] + r[3] / 2;
    out << at << " pointer-down " << x << " " << y << "\n"
        << at + 0.05 << " pointer-up " << x << " " << y << "\n";
  };
  const fs::path course = *dir_ / "controls.txt";
  {
    // The inner block closes the stream, so the script is fully on disk before the game opens it.
    std::ofstream out(course);
    press(out, t + 0.5, rects[WatchSpeedButton(4)]);
    out << t + 1 << " key-down Right\n" << t + 1.1 << " key-up Right\n";  // 4x steps round to 1x
    // The pause comes last, since the clock that the script follows stands still from then on and
    // a later event would not come due.
    press(out, t + 2, rects[kWatchPauseButton]);
  }
  const fs::path log = *dir_ / "controls.log";
  // The limit counts turns of the program, not frames of the run; otherwise a paused watch would
  // never reach it.
  ASSERT_EQ(test::RunWith({"--headless", "--watch", ReplayUrl(kRunId), "--input", course.string(), "--frames",
                           "3000", "--log-file", log.string()}),
            0);
  EXPECT_TRUE(Logged(log, "Watch: speed 4x"));
  EXPECT_TRUE(Logged(log, "Watch: speed 1x"));
  // Fatal on failure, because the search below dereferences the line it finds.
  ASSERT_TRUE(Logged(log, "Watch: paused"));
  // Paused for the rest of the 3000 turns: the run's clock stood still, no frame of it ran.
  const auto lines = test::ReadLogFile(log);
  auto paused =
      std::find_if(lines.begin(), lines.end(), [](const auto& l) { return l.message == "Watch: paused"; });
  // Cuts the line at its second tab, leaving the frame and the time. Lines logged after the pause
  // must begin with the same two values.
  const std::string at = paused->text.substr(0, paused->text.find('\t', paused->text.find('\t') + 1));
  for (auto l = paused; l != lines.end(); ++l) EXPECT_TRUE(l->text.starts_with(at)) << l->text;
  // The run had not reached its end, so the pause was what held it back.
  EXPECT_FALSE(Logged(log, "Game Result"));

  // LEAVE ends the watch at once.
  {
    // Opening the file again empties it, so the earlier presses are gone and LEAVE is the sole
    // one.
    std::ofstream out(course);
    press(out, t + 1, rects[kWatchLeaveButton]);
  }
  // With no frame limit, pressing LEAVE has to end the program, and with exit code 0, unlike a
  // watch that fails.
  ASSERT_EQ(test::RunWith({"--headless", "--watch", ReplayUrl(kRunId), "--input", course.string(),
                           "--log-file", log.string()}),
            0);
  EXPECT_TRUE(Logged(log, "Watch: left the run"));
  EXPECT_FALSE(Logged(log, "Game Result"));
}

TEST(WatchOption, ABadUrlIsRefusedWithExitCode2) {
  // In order: a scheme that is not HTTP, no host, a space in the host, no scheme at all, and a
  // user name before the host.
  for (const char* url :
       {"ftp://host/replay/x", "http://", "http:// host/x", "replay/abc", "http://user@host/x"}) {
    SCOPED_TRACE(url);
    EXPECT_EQ(test::RunWith({"--headless", "--watch", url}), 2);
  }
  EXPECT_EQ(test::RunWith({"--headless", "--watch", "http://127.0.0.1:1/replay/x", "--autoplay"}), 2);
}

// The pace of a watched run in real time: at 4x four frames run where one runs at 1x, none
// while paused, and time spent paused is not made up afterwards.
TEST(PlaybackPace, FourTimesAsFastAndNothingWhilePaused) {
  using Clock = PlaybackPace::Clock;
  // Plays time forward in steps of 1 ms without waiting, and counts the frames that fall due.
  // `now` is a reference, so each call goes on from where the last one stopped.
  auto framesIn = [](PlaybackPace& pace, Clock::time_point& now, double seconds) {
    int frames = 0;
    const auto end =
        now + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(seconds));
    for (; now < end; now += std::chrono::milliseconds(1)) {
      // A loop, as more than one frame may be due at the same moment. Ran reports 1/60 s of the
      // run as played; without it Due would stay true and the loop would not end.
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
  // One frame either way allows for where the first and last frame fall within the second.
  EXPECT_NEAR(normal, 60, 1);
  pace.SetSpeed(4, now);
  // About 240 frames in the next second. The new speed counts from the moment it was set, not from
  // the start.
  EXPECT_NEAR(framesIn(pace, now, 1), 4 * normal, 2);
  pace.SetPaused(true, now);
  // Five seconds pass for the clock in this call, so a pace that made up for them would show
  // hundreds of extra frames in the last count.
  EXPECT_EQ(framesIn(pace, now, 5), 0);
  pace.SetPaused(false, now);
  pace.SetSpeed(2, now);
  EXPECT_NEAR(framesIn(pace, now, 1), 2 * normal, 2) << "no rush to make up the pause";

  // Built with false, the pace does not wait for real time: a frame is due at the very moment of
  // the start. A pause still holds it back, even an hour later.
  PlaybackPace headless(false);
  headless.Start(now);
  EXPECT_TRUE(headless.Due(now));
  headless.SetPaused(true, now);
  EXPECT_FALSE(headless.Due(now + std::chrono::hours(1)));
}

}  // namespace
}  // namespace ak
