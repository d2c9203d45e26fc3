// The shipped game, headless with its built-in player, against a stand-in game server that
// fails in one way or another at the game over; then the same game started again once the
// server says yes. A run the server could still take arrives exactly once, with the RunId it
// was first sent with; one the server refused never comes back. The first game either ends
// by itself or is killed (SIGKILL) while its upload waits for an answer.
#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <optional>
#include <regex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "data/pending_scores.h"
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

std::string ReadFile(const fs::path& path) {
  std::ifstream in(path);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

struct Case {
  const char* name;
  std::optional<Answer> answer;  // none: nothing listens on the server's port
  bool kept;                     // the server may still take the run
  bool killed;                   // the game is killed while its upload waits
};

void PrintTo(const Case& c, std::ostream* os) {
  *os << c.name;
}

class Uploads : public ::testing::TestWithParam<Case> {
 protected:
  // Seconds of real time before the game gives up on a request, for the stalls; the killed
  // game has none, so its upload waits for ever.
  static constexpr const char* kTimeLimit = "1.5";

  void SetUp() override { ASSERT_TRUE(test::MakeCourseFolder("ak-uploads", dir_)); }
  void TearDown() override {
    if (HasFailure()) {
      for (const char* name : {"first", "second"}) {
        const std::string err = ReadFile(dir_ / (std::string(name) + ".err"));
        std::cout << "--- the " << name << " game's stderr, last part:\n"
                  << (err.size() > 3000 ? err.substr(err.size() - 3000) : err) << "\n";
      }
    }
    std::error_code ec;
    if (!dir_.empty()) fs::remove_all(dir_, ec);
  }

  fs::path KeptFile() const { return dir_ / "home" / "data" / "agekeeper" / "pending_scores.txt"; }

  ChildProcess::Launch Game(const std::string& server, const std::string& name, bool timeLimit) const {
    std::vector<std::string> env = test::CourseEnvironment(dir_);
    if (timeLimit) env.push_back(std::string("AGEKEEPER_REQUEST_TIMEOUT_SECONDS=") + kTimeLimit);
    return {
        AK_GAME_BINARY,
        {"--headless", "--fixed-dt", "0.0333333", "--seconds", "600", "--seed", "7", "--data", dir_.string(),
         "--server", server, "--log-file", (dir_ / (name + ".log")).string(), "--autoplay", "--runs", "1"},
        env,
        dir_ / (name + ".out"),
        dir_ / (name + ".err")};
  }

  // The score the popup showed, from the game's log.
  std::optional<std::string> Result(const std::string& name) const {
    static const std::regex result("^Game Result: wave [0-9]+, score ([0-9]+)$");
    std::smatch m;
    for (const test::LogLine& line : test::ReadLogFile(dir_ / (name + ".log"))) {
      if (std::regex_match(line.message, m, result)) return m[1].str();
    }
    return std::nullopt;
  }

  fs::path dir_;
};

TEST_P(Uploads, ARunTheServerMayStillTakeArrivesExactlyOnceWithItsRunId) {
  const Case& c = GetParam();
  const int port = test::ClosedPort();
  const std::string url = "http://127.0.0.1:" + std::to_string(port) + "/";
  std::optional<test::StandInServer> server;
  server.emplace(c.answer.value_or(Answer::kYes), port);

  std::string runId, score;
  {
    ChildProcess first(Game(url, "first", !c.killed));
    ASSERT_TRUE(first.Started()) << first.Error();
    if (!c.answer) {
      // In once, the server goes: at the game over nothing listens on its port.
      ASSERT_TRUE(WaitUntil([&] { return server->RecordsServed() > 0 || !first.Running(); }, 180s));
      server.reset();
    }
    if (c.killed) {
      ASSERT_TRUE(WaitUntil([&] { return !server->Uploads().empty() || !first.Running(); }, 180s))
          << "the upload never arrived";
      ASSERT_TRUE(first.Running());
      ASSERT_EQ(::kill(first.Pid(), SIGKILL), 0);
      EXPECT_EQ(first.WaitFor(30s), 128 + SIGKILL);
    } else {
      ASSERT_EQ(first.WaitFor(180s), 0) << "the first game's exit code (nothing: still running)";
    }
  }
  const std::optional<std::string> shown = Result("first");
  ASSERT_TRUE(shown) << "the first game reached no game over";
  score = *shown;
  const std::vector<PendingScore> kept = PendingScores::Load(KeptFile());
  if (server) {
    ASSERT_FALSE(server->Uploads().empty()) << "the first game sent nothing";
    runId = server->Uploads().front().runId;
    EXPECT_EQ(server->Uploads().front().score, score);
    EXPECT_EQ(server->TakenWith(runId), 0);
  }
  if (!c.kept) {
    EXPECT_TRUE(kept.empty()) << "a refused run is not kept";
  } else {
    ASSERT_EQ(kept.size(), 1u) << ReadFile(KeptFile());
    EXPECT_EQ(kept[0].score, std::stoi(score));
    EXPECT_EQ(kept[0].server, url);
    if (server) {
      EXPECT_EQ(kept[0].runId, runId) << "the run kept is the one that was sent";
    }
    runId = kept[0].runId;
  }

  // The server is back (or was there all along) and says yes.
  if (server) {
    server->SetAnswer(Answer::kYes);
  } else {
    server.emplace(Answer::kYes, port);
  }
  const size_t before = server->Uploads().size();
  ChildProcess second(Game(url, "second", true));
  ASSERT_TRUE(second.Started()) << second.Error();
  ASSERT_EQ(second.WaitFor(180s), 0) << "the second game's exit code (nothing: still running)";
  const std::vector<test::StandInServer::Upload> all = server->Uploads();
  const std::vector<test::StandInServer::Upload> later(all.begin() + static_cast<ptrdiff_t>(before),
                                                       all.end());
  int again = 0;
  for (const auto& u : later) {
    if (u.runId != runId) continue;
    ++again;
    EXPECT_EQ(u.score, score);
  }
  EXPECT_EQ(again, c.kept ? 1 : 0) << "sent again after the restart";
  EXPECT_EQ(server->TakenWith(runId), c.kept ? 1 : 0) << "taken by the server";
  const std::optional<std::string> secondScore = Result("second");
  ASSERT_TRUE(secondScore);
  EXPECT_EQ(later.size(), c.kept ? 2u : 1u) << "the kept run and the new one, nothing more";
  EXPECT_TRUE(PendingScores::Load(KeptFile()).empty()) << "both runs taken";
}

INSTANTIATE_TEST_SUITE_P(Failures, Uploads,
                         ::testing::Values(Case{"KilledWhileTheServerIsSilent", Answer::kSilent, true, true},
                                           Case{"NothingListens", std::nullopt, true, false},
                                           Case{"Silent", Answer::kSilent, true, false},
                                           Case{"StallAfterHead", Answer::kStallAfterHead, true, false},
                                           Case{"CutOff", Answer::kCutOff, true, false},
                                           Case{"OverLong", Answer::kOverLong, true, false},
                                           Case{"RequestTimeout", Answer::kRequestTimeout, true, false},
                                           Case{"TooMany", Answer::kTooMany, true, false},
                                           Case{"ServerError", Answer::kServerError, true, false},
                                           Case{"Unavailable", Answer::kUnavailable, true, false},
                                           Case{"Redirect", Answer::kRedirect, true, false},
                                           Case{"Page", Answer::kPage, true, false},
                                           Case{"No", Answer::kNo, false, false},
                                           Case{"Banned", Answer::kBanned, false, false}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace ak
