// The shipped programs as a player meets them: agekeeper, headless with its built-in player,
// against agekeeper-server on loopback with a SQLite store, each a process of its own. One run
// goes from the title through the three ages and the last phase to game over, the upload and
// back to the ready scene; the server's store must then hold that run's score.
//
// The tables in Data/ make that course certain rather than likely. No enemy can be killed,
// so every boss walks into the building and ends its age. Every base power is 0, so an age's
// three enemies hit the character for at most 10 a touch (health 300, restored each age) and
// all the waves together take at most 40 off the building; in the last phase every enemy
// carries the level bonus of 10, the building falls after a few of them and each one walking
// out behind it takes 10 from the character until it dies. No experience is given, so no
// upgrade changes the character on the way.
#include <gtest/gtest.h>
#include <sqlite3.h>
#include <stdlib.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <optional>
#include <ostream>
#include <regex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "tests/e2e/course_folder.h"
#include "tests/support/child_process.h"
#include "tests/support/log_file.h"

namespace ak {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using test::ChildProcess;
using test::LogLine;

constexpr int kSecondsLimit = 600;

struct Platform {
  const char* name;
  const char* user;     // who the game signs in as there
  bool reportsToBoard;  // the phone reports the score to the games service's board first
};

void PrintTo(const Platform& p, std::ostream* os) {
  *os << p.name;
}

std::string ReadFile(const fs::path& path) {
  std::ifstream in(path);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// The lines that tell the course, in the order the game wrote them: the scene and stage
// states, the wave counter, the boss that ended each age (its first death only: the clearing
// of the field kills a dying boss again) and the end of the run.
std::vector<std::string> Course(const std::vector<LogLine>& log) {
  static const std::regex waveCounter("^-{31}([0-9]+)-{31}$");
  static const std::regex bossDeath("^(Mammoth|Colossus|Knight): Dead$");
  static const std::regex result("^Game Result: wave [0-9]+, score [0-9]+$");
  const std::vector<std::string> states{"Login Start!!",
                                        "Game Start!!",
                                        "Game Init",
                                        "Game Ready",
                                        "Game Opening",
                                        "Game Start",
                                        "Boss Start",
                                        "Crazy Start",
                                        "Crazy Spawn Start!!",
                                        "Game is over",
                                        "Score Update Success",
                                        "Game Score Update Success",
                                        "Autoplay: run 1 is back at the ready scene"};
  std::vector<std::string> course;
  bool bossFighting = false;
  std::smatch m;
  for (const LogLine& line : log) {
    const std::string& text = line.message;
    if (std::find(states.begin(), states.end(), text) != states.end() || text.starts_with("Your Age: ") ||
        std::regex_match(text, result)) {
      course.push_back(text);
      if (text == "Boss Start") bossFighting = true;
    } else if (std::regex_match(text, m, waveCounter)) {
      course.push_back("wave counter " + m[1].str());
    } else if (bossFighting && std::regex_match(text, bossDeath)) {
      course.push_back(text);
      bossFighting = false;
    }
  }
  return course;
}

std::optional<std::string> LogValue(const std::vector<LogLine>& log, const std::regex& pattern) {
  std::smatch m;
  for (const LogLine& line : log) {
    if (std::regex_match(line.message, m, pattern)) return m[1].str();
  }
  return std::nullopt;
}

struct StoredRun {
  std::string user;
  int64_t score = 0;
  int64_t wave = 0;
  bool operator==(const StoredRun&) const = default;
};

void PrintTo(const StoredRun& r, std::ostream* os) {
  *os << r.user << " " << r.score << " (wave " << r.wave << ")";
}

// Every run the store keeps, read from its file once the server has stopped.
std::vector<StoredRun> StoredRuns(const fs::path& store) {
  std::vector<StoredRun> runs;
  sqlite3* db = nullptr;
  if (sqlite3_open_v2(store.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK) {
    ADD_FAILURE() << "cannot open " << store << ": " << sqlite3_errmsg(db);
    sqlite3_close(db);
    return runs;
  }
  sqlite3_stmt* query = nullptr;
  const char* sql =
      "SELECT users.user_id, runs.score, runs.wave FROM runs JOIN users ON users.code = runs.user_code";
  if (sqlite3_prepare_v2(db, sql, -1, &query, nullptr) != SQLITE_OK) {
    ADD_FAILURE() << "cannot read the runs: " << sqlite3_errmsg(db);
  } else {
    while (sqlite3_step(query) == SQLITE_ROW) {
      runs.push_back({reinterpret_cast<const char*>(sqlite3_column_text(query, 0)),
                      sqlite3_column_int64(query, 1), sqlite3_column_int64(query, 2)});
    }
  }
  sqlite3_finalize(query);
  sqlite3_close(db);
  return runs;
}

class EndToEnd : public ::testing::TestWithParam<Platform> {
 protected:
  void SetUp() override { ASSERT_TRUE(test::MakeCourseFolder("ak-e2e", dir_)); }
  void TearDown() override {
    if (HasFailure()) {
      std::cout << "--- the game's stderr, last part:\n" << Tail(ReadFile(dir_ / "game.err")) << "\n";
      std::cout << "--- the server's stderr:\n" << Tail(ReadFile(dir_ / "server.err")) << "\n";
    }
    std::error_code ec;
    if (!dir_.empty()) fs::remove_all(dir_, ec);
  }

  static std::string Tail(const std::string& text) {
    constexpr size_t kShown = 4000;
    return text.size() > kShown ? text.substr(text.size() - kShown) : text;
  }

  // Nothing of the user's: settings, kept files and caches of both programs stay in the
  // temp folder, and no AGEKEEPER_ variable of the caller reaches them.
  std::vector<std::string> Environment() const { return test::CourseEnvironment(dir_); }

  ChildProcess::Launch Program(const char* program, std::vector<std::string> args,
                               const std::string& name) const {
    return {program, std::move(args), Environment(), dir_ / (name + ".out"), dir_ / (name + ".err")};
  }

  // The port the server reports once it listens, or nothing if it never does.
  std::optional<int> ListeningPort(ChildProcess& server) const {
    static const std::regex listening("agekeeper-server: listening on 127\\.0\\.0\\.1:([0-9]+)\n");
    const auto deadline = std::chrono::steady_clock::now() + 30s;
    while (std::chrono::steady_clock::now() < deadline) {
      std::smatch m;
      const std::string out = ReadFile(dir_ / "server.out");
      if (std::regex_search(out, m, listening)) return std::stoi(m[1].str());
      if (!server.Running()) return std::nullopt;
      std::this_thread::sleep_for(10ms);
    }
    return std::nullopt;
  }

  fs::path dir_;
};

TEST_P(EndToEnd, OneRunFromTheTitleThroughThreeAgesAndTheLastPhaseIsStoredByTheServer) {
  const Platform& platform = GetParam();
  const fs::path store = dir_ / "store.sqlite3";
  ChildProcess server(Program(AK_SERVER_BINARY,
                              {"--listen", "127.0.0.1:0", "--store", "sqlite:" + store.string(), "--tables",
                               (dir_ / "Data").string()},
                              "server"));
  ASSERT_TRUE(server.Started()) << server.Error();
  const std::optional<int> port = ListeningPort(server);
  ASSERT_TRUE(port) << "the server never said where it listens";

  const auto started = std::chrono::steady_clock::now();
  ChildProcess game(
      Program(AK_GAME_BINARY,
              {"--headless", "--fixed-dt", "0.0333333", "--seconds", std::to_string(kSecondsLimit), "--seed",
               "7", "--platform", platform.name, "--data", dir_.string(), "--server",
               "http://127.0.0.1:" + std::to_string(*port) + "/", "--log-file", (dir_ / "game.log").string(),
               "--autoplay", "--runs", "1"},
              "game"));
  ASSERT_TRUE(game.Started()) << game.Error();
  const std::optional<int> gameExit = game.WaitFor(180s);
  const auto wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
  ASSERT_EQ(gameExit, 0) << "the game's exit code (nothing: still running after 180 s)";
  EXPECT_EQ(server.Stop(20s), 0) << "the server ends cleanly on SIGTERM";

  const std::vector<LogLine> log = test::ReadLogFile(dir_ / "game.log");
  ASSERT_FALSE(log.empty());
  std::cout << platform.name << " run: " << log.back().seconds << " s of game time in " << wall
            << " s of wall time\n";
  std::vector<std::string> errors;
  for (const LogLine& line : log) {
    if (line.level != 'I') errors.push_back(line.message);
  }
  EXPECT_EQ(errors, std::vector<std::string>{}) << "nothing goes wrong on the way";
  EXPECT_LT(log.back().seconds, kSecondsLimit - 1) << "the run, not the time limit, ends the game";

  const std::optional<std::string> score = LogValue(log, std::regex("^Game Result: wave 6, score ([0-9]+)$"));
  ASSERT_TRUE(score) << "the game-over popup shows wave 6 (the wave counter stops at 5) and a score";
  EXPECT_NE(*score, "0") << "the enemies that died at the building scored";

  std::vector<std::string> want{
      "Login Start!!",  "Game Start!!",        "Game Init",      "Game Ready",
      "Game Opening",   "Game Start",          "wave counter 1", "Boss Start",
      "Mammoth: Dead",  "Your Age: 1",         "wave counter 2", "wave counter 3",
      "Boss Start",     "Colossus: Dead",      "Your Age: 2",    "wave counter 4",
      "wave counter 5", "Boss Start",          "Knight: Dead",   "Crazy Start",
      "Crazy Start",    "Crazy Spawn Start!!", "Game is over",   "Game Result: wave 6, score " + *score};
  if (platform.reportsToBoard) want.push_back("Score Update Success");
  want.insert(want.end(), {"Game Score Update Success", "Autoplay: run 1 is back at the ready scene"});
  EXPECT_EQ(Course(log), want);
  if (platform.reportsToBoard) {
    EXPECT_EQ(LogValue(log, std::regex("^Games service: score ([0-9]+) reported to leaderboard .*$")),
              *score);
  }

  EXPECT_EQ(StoredRuns(store), (std::vector<StoredRun>{{platform.user, std::stoll(*score), 99}}))
      << "the one run, with the score the popup showed";
  // The board as the server's own command reads it from the same store.
  ChildProcess board(
      Program(AK_SERVER_BINARY, {"scores", "top", "10", "--store", "sqlite:" + store.string()}, "board"));
  ASSERT_TRUE(board.Started()) << board.Error();
  EXPECT_EQ(board.WaitFor(30s), 0);
  const std::string top = ReadFile(dir_ / "board.out");
  EXPECT_EQ(top.substr(0, top.rfind('\t')), "1\t" + std::string(platform.user) + "\t" + *score)
      << "one player on the board, at rank 1 with that score: " << top;
  EXPECT_EQ(std::count(top.begin(), top.end(), '\n'), 1) << top;
}

INSTANTIATE_TEST_SUITE_P(Platforms, EndToEnd,
                         ::testing::Values(Platform{"desktop", "UTest", false},
                                           Platform{"android", "AndroidPlayer", true}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace ak
