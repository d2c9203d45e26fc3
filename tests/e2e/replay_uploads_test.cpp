// The shipped game, headless with its built-in player, against a stand-in game server: the
// run's replay goes to ReplayUpload.php after its score was taken, under the score's RunId, as
// the bytes the recorder wrote. One the server may still take is kept on the device through
// an exit or a SIGKILL and sent once the game is started again; one it refused never comes
// back; one whose score is still kept waits for it. A replay played back sends nothing.
#include <gtest/gtest.h>
#include <signal.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "data/pending_replays.h"
#include "data/pending_scores.h"
#include "platform/net/web_form.h"
#include "protocol/base64.h"
#include "tests/e2e/course_folder.h"
#include "tests/support/child_process.h"
#include "tests/support/log_file.h"
#include "tests/support/stand_in_server.h"

namespace ak {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using test::ChildProcess;
using test::WaitUntil;
using Answer = test::StandInServer::Answer;
using ReplayUpload = test::StandInServer::ReplayUpload;

// Binary mode keeps the bytes exact for the comparisons with uploads. A file that can't be opened
// reads as an empty string, so a caller that needs the file to exist has to check for emptiness
// itself.
std::string ReadFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// Gives a test its own folder for logs, output, recordings and the game's data. Games started
// within one test share that data, which is how a second game finds what the first left behind.
class ReplayUploads : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(test::MakeCourseFolder("ak-replay-uploads", dir_)); }
  void TearDown() override {
    // This has to run before the folder is removed below, since the stderr files live in it. A
    // name the test never started reads as empty. Of a 5000-byte file, the last 3000 bytes are
    // printed.
    if (HasFailure()) {
      for (const char* name : {"first", "second", "played"}) {
        const std::string err = ReadFile(dir_ / (std::string(name) + ".err"));
        std::cout << "--- the " << name << " game's stderr, last part:\n"
                  << (err.size() > 3000 ? err.substr(err.size() - 3000) : err) << "\n";
      }
    }
    std::error_code ec;
    // The folder path may still be empty if setup failed. The error_code overload keeps a failed
    // removal from throwing out of the teardown.
    if (!dir_.empty()) fs::remove_all(dir_, ec);
  }

  fs::path Data() const { return dir_ / "home" / "data" / "agekeeper"; }
  fs::path Recorded(const std::string& name) const { return dir_ / (name + ".akreplay"); }

  // A game with the built-in player for one run, or with `extra` in its place.
  ChildProcess::Launch Game(const std::string& server, const std::string& name, bool timeLimit,
                            std::vector<std::string> extra = {}) const {
    std::vector<std::string> env = test::CourseEnvironment(dir_);
    env.push_back("AGEKEEPER_SERVER=" + server);
    // Left out when the first game is to be killed: with a 1.5 second limit it could give up on
    // the silent server before the kill, and the test would no longer catch it waiting.
    if (timeLimit) env.push_back("AGEKEEPER_REQUEST_TIMEOUT_SECONDS=1.5");
    std::vector<std::string> args{"--headless", "--log-file", (dir_ / (name + ".log")).string()};
    if (extra.empty()) {
      // The seed is the same for the first and the second game, so a test must tell their runs
      // apart by RunId and not by what was played.
      extra = {"--fixed-dt",
               "0.0333333",
               "--seconds",
               "600",
               "--seed",
               "7",
               "--data",
               dir_.string(),
               "--autoplay",
               "--runs",
               "1",
               "--record",
               Recorded(name).string()};
    }
    args.insert(args.end(), extra.begin(), extra.end());
    return {AK_GAME_BINARY, args, env, dir_ / (name + ".out"), dir_ / (name + ".err")};
  }

  // Messages stay in file order, so comparing two positions compares which was logged first.
  std::vector<std::string> Messages(const std::string& name) const {
    std::vector<std::string> out;
    for (const test::LogLine& l : test::ReadLogFile(dir_ / (name + ".log"))) out.push_back(l.message);
    return out;
  }

  static std::vector<ReplayUpload> With(const std::vector<ReplayUpload>& all, const std::string& runId) {
    std::vector<ReplayUpload> out;
    for (const ReplayUpload& u : all) {
      if (u.runId == runId) out.push_back(u);
    }
    return out;
  }

  // The upload carries the run's user and RunId in the order the server reads them, and the
  // file the recorder wrote, byte for byte.
  static void ExpectTheRecordedFile(const ReplayUpload& u, const std::string& runId, const std::string& bytes,
                                    const std::string& user = "UTest") {
    EXPECT_EQ(u.userId, user);
    EXPECT_EQ(u.runId, runId);
    // Comparing the whole body pins the field order and the encoding as well as the values. Base64
    // text can hold '+', '/' and '=', and a bare '+' in a form would be read as a space, hence the
    // form encoding on top.
    EXPECT_EQ(u.body, "GameCode=1&UserId=" + FormEncode(user) + "&RunId=" + runId +
                          "&Replay=" + FormEncode(protocol::Base64Encode(bytes)));
    EXPECT_EQ(protocol::Base64Decode(u.replay), bytes);
  }

  fs::path dir_;
};

struct Platform {
  const char* name;
  const char* user;  // the id the title signs in with
};

class HonestRuns : public ReplayUploads, public ::testing::WithParamInterface<Platform> {};

TEST_P(HonestRuns, AReplayFollowsItsScoreUnderItsRunIdAndAPlaybackSendsNothing) {
  test::StandInServer server;
  {
    ChildProcess::Launch launch = Game(server.Url(), "first", true);
    // Added after the launch is built, so it joins the built-in player's arguments. Passing it as
    // `extra` would replace them.
    launch.args.insert(launch.args.end(), {"--platform", GetParam().name});
    ChildProcess game(launch);
    ASSERT_TRUE(game.Started()) << game.Error();
    ASSERT_EQ(game.WaitFor(180s), 0);
  }
  // Counted once the game has exited, so no further upload from it can change the numbers.
  ASSERT_EQ(server.Uploads().size(), 1u);
  const test::StandInServer::Upload score = server.Uploads().front();
  ASSERT_EQ(server.ReplayUploads().size(), 1u);
  const ReplayUpload replay = server.ReplayUploads().front();
  ExpectTheRecordedFile(replay, score.runId, ReadFile(Recorded("first")), GetParam().user);
  EXPECT_GT(replay.order, score.order);
  const std::vector<std::string> log = Messages("first");
  // A message that isn't in the log gets the log's size as its position. With 40 lines, the score
  // at 12 and no replay message, the first check below passes as 12 < 40; the second then fails as
  // 40 < 40.
  auto at = [&](const char* m) { return std::find(log.begin(), log.end(), m) - log.begin(); };
  EXPECT_LT(at("Game Score Update Success"), at("Replay Upload Success"));
  EXPECT_LT(at("Replay Upload Success"), static_cast<ptrdiff_t>(log.size()));
  EXPECT_TRUE(PendingReplays::Load(Data() / "pending_replays").empty());

  // Played back, the run is no new run: nothing recorded, kept or sent.
  std::vector<fs::path> kept;
  for (const auto& e : fs::directory_iterator(Data() / "replays")) kept.push_back(e.path());
  ASSERT_EQ(kept.size(), 1u);
  {
    // The replay arguments take the place of the default ones, so this game gets neither
    // --autoplay nor --record.
    ChildProcess played(Game(server.Url(), "played", true, {"--replay", Recorded("first").string()}));
    ASSERT_TRUE(played.Started()) << played.Error();
    ASSERT_EQ(played.WaitFor(180s), 0);
  }
  std::vector<fs::path> after;
  for (const auto& e : fs::directory_iterator(Data() / "replays")) after.push_back(e.path());
  EXPECT_EQ(after, kept);
  EXPECT_EQ(server.Uploads().size(), 1u);
  EXPECT_EQ(server.ReplayUploads().size(), 1u);
  EXPECT_TRUE(PendingReplays::Load(Data() / "pending_replays").empty());
}

INSTANTIATE_TEST_SUITE_P(Platforms, HonestRuns,
                         ::testing::Values(Platform{"desktop", "UTest"},
                                           Platform{"android", "AndroidPlayer"}),
                         [](const auto& info) { return std::string(info.param.name); });

struct Case {
  const char* name;
  Answer score;   // the first game's answers
  Answer replay;  //
  bool killed;    // the first game is killed while its replay waits for an answer
  bool kept;      // the server may still take the replay
};

// Found by GoogleTest through the argument's type; without it a failing case would be printed as
// raw bytes.
void PrintTo(const Case& c, std::ostream* os) {
  *os << c.name;
}

class ReplayFailures : public ReplayUploads, public ::testing::WithParamInterface<Case> {};

TEST_P(ReplayFailures, AReplayTheServerMayStillTakeIsSentAfterARestartOnceItsScoreIsTaken) {
  const Case& c = GetParam();
  // One server outlives both games, so its address stays the same. The kept replay names that
  // address, and the second game is started with it too.
  test::StandInServer server{c.score};
  server.SetReplayAnswer(c.replay);
  {
    ChildProcess first(Game(server.Url(), "first", !c.killed));
    ASSERT_TRUE(first.Started()) << first.Error();
    if (c.killed) {
      // Also stops when the game exits early, so a crash fails at once instead of after three
      // minutes. The check that follows tells the two outcomes apart.
      ASSERT_TRUE(WaitUntil([&] { return !server.ReplayUploads().empty() || !first.Running(); }, 180s))
          << "the replay never arrived";
      ASSERT_TRUE(first.Running());
      ASSERT_EQ(::kill(first.Pid(), SIGKILL), 0);
      // A death by signal is reported as 128 plus the signal number, here 128 + 9 = 137.
      EXPECT_EQ(first.WaitFor(30s), 128 + SIGKILL);
    } else {
      ASSERT_EQ(first.WaitFor(180s), 0) << "the first game's exit code (nothing: still running)";
    }
  }
  ASSERT_FALSE(server.Uploads().empty());
  const std::string runId = server.Uploads().front().runId;
  const std::string bytes = ReadFile(Recorded("first"));
  // A missing recording would read as empty, and the byte comparisons below would then prove
  // nothing.
  ASSERT_FALSE(bytes.empty());
  const bool scoreTaken = c.score == Answer::kYes;
  if (!scoreTaken) {
    EXPECT_TRUE(server.ReplayUploads().empty()) << "a replay went before its score was taken";
  } else {
    ASSERT_FALSE(server.ReplayUploads().empty());
    // More than one attempt is allowed here, as long as they all carry the same run and bytes.
    for (const ReplayUpload& u : server.ReplayUploads()) ExpectTheRecordedFile(u, runId, bytes);
  }
  const fs::path folder = Data() / "pending_replays";
  // Read before the second game starts, because that game empties the folder.
  const std::vector<PendingReplay> kept = PendingReplays::Load(folder);
  if (c.kept) {
    ASSERT_EQ(kept, (std::vector<PendingReplay>{{runId, "UTest", server.Url()}}));
    EXPECT_EQ(PendingReplays::Bytes(folder, runId), bytes) << "kept as the recorder wrote it";
  } else {
    EXPECT_TRUE(kept.empty()) << "a refused replay is not kept";
  }

  // The server is back, or was there all along, and takes everything.
  server.SetAnswer(Answer::kYes);
  server.SetReplayAnswer(Answer::kYes);
  // Marks where the second game's uploads begin. If the first game made one attempt and the replay
  // was kept, this is 1; the second game adds the kept replay and its own, giving 3, and 3 - 1
  // matches the expected 1 + 1.
  const size_t before = server.ReplayUploads().size();
  {
    ChildProcess second(Game(server.Url(), "second", true));
    ASSERT_TRUE(second.Started()) << second.Error();
    ASSERT_EQ(second.WaitFor(180s), 0) << "the second game's exit code (nothing: still running)";
  }
  const std::vector<ReplayUpload> all = server.ReplayUploads();
  const std::vector<ReplayUpload> again =
      With({all.begin() + static_cast<ptrdiff_t>(before), all.end()}, runId);
  ASSERT_EQ(again.size(), c.kept ? 1u : 0u) << "sent again after the restart";
  if (c.kept) {
    ExpectTheRecordedFile(again.front(), runId, bytes);
    // Zero means no accepted score was found. An earlier attempt answered otherwise is skipped, so
    // in ScoreKept the order comes from the second game's upload, while in Unavailable it comes
    // from the first game's.
    int scoreTakenAt = 0;
    for (const auto& u : server.Uploads()) {
      if (u.runId == runId && u.answer == Answer::kYes) scoreTakenAt = u.order;
    }
    EXPECT_GT(scoreTakenAt, 0);
    EXPECT_GT(again.front().order, scoreTakenAt) << "the replay went before its score was taken";
  }
  EXPECT_TRUE(PendingReplays::Load(folder).empty()) << "both runs' replays taken";
  EXPECT_EQ(all.size() - before, (c.kept ? 1u : 0u) + 1u)
      << "the kept replay and the new run's, nothing more";
}

// Both cases with a failing score answer replays with yes, so an absent replay in the first game
// shows the game held it back. The silent answer is paired with the kill, which ends the wait.
INSTANTIATE_TEST_SUITE_P(
    Failures, ReplayFailures,
    ::testing::Values(Case{"ScoreKept", Answer::kUnavailable, Answer::kYes, false, true},
                      // Without its score the server has nothing to check the replay against.
                      Case{"ScoreRefused", Answer::kBadRequest, Answer::kYes, false, false},
                      Case{"KilledWhileTheServerIsSilent", Answer::kYes, Answer::kSilent, true, true},
                      Case{"Unavailable", Answer::kYes, Answer::kUnavailable, false, true},
                      Case{"TooMany", Answer::kYes, Answer::kTooMany, false, true},
                      Case{"BadRequest", Answer::kYes, Answer::kBadRequest, false, false},
                      Case{"No", Answer::kYes, Answer::kNo, false, false}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace ak
