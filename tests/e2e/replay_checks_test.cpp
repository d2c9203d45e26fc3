// The shipped game and agekeeper-server with its real checker pool, on loopback, each a
// process of its own, on SQLite and (when one is given) PostgreSQL. An honest run, played
// under the ticket the server dealt, comes back verified with the wave it played to; each way
// a cheating client would send a real recording (another user's name, a copy, a changed
// header field, frames appended, a raised score, a run faster than real time, a forged
// ticket, the built-in player's run) is refused or kept off the checked board with its
// reason; damaged replays are refused or marked unreadable, and the server keeps answering;
// a replay its checker could not take is checked after a restart.
//
// A headless run plays far faster than real time: its servers allow it with a clock slack of
// a day, except the one that shows the clock rule.
#include <gtest/gtest.h>
#include <httplib.h>
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iostream>
#include <map>
#include <nlohmann/json.hpp>
#include <optional>
#include <random>
#include <regex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "platform/core/compress.h"
#include "protocol/base64.h"
#include "protocol/daily_rank.h"
#include "protocol/replay_head.h"
#include "protocol/run_ticket.h"
#include "replay/bytes.h"
#include "replay/replay_format.h"
#include "tests/e2e/course_folder.h"
#include "tests/server/support.hpp"
#include "tests/support/child_process.h"
#include "tests/support/folder_files.h"
#include "tests/support/log_file.h"
#include "utc_days.hpp"

namespace ak {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

const std::string kADay = "86400";
using server::ReplayState;
using server::test::FreshStore;
using server::test::StoreKind;
using test::ChildProcess;

// The bytes come back exactly as they are on disk, which the replay cases need since they cut and
// patch them. A file that does not exist reads as an empty string, so a poll may look at a
// program's output before there is any.
std::string ReadFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// At most the last 3000 bytes; a shorter text comes back whole.
std::string Tail(const std::string& text) {
  constexpr size_t kShown = 3000;
  return text.size() > kShown ? text.substr(text.size() - kShown) : text;
}

// The program of that name on the PATH, or nothing.
std::optional<fs::path> OnPath(const std::string& name) {
  const char* path = std::getenv("PATH");
  std::istringstream dirs(path ? path : "");
  for (std::string dir; std::getline(dirs, dir, ':');) {
    if (!dir.empty() && ::access((fs::path(dir) / name).c_str(), X_OK) == 0) return fs::path(dir) / name;
  }
  return std::nullopt;
}

// Asks `done` again every 50 ms until it says yes or `limit` has passed.
template <class Pred>
bool WaitUntil(Pred done, std::chrono::seconds limit) {
  // The limit is looked at between calls, so a slow `done`, such as one that starts a process, can
  // run past it.
  const auto end = std::chrono::steady_clock::now() + limit;
  while (!done() && std::chrono::steady_clock::now() < end) std::this_thread::sleep_for(50ms);
  // `done` is asked once more after the loop, so it runs at least twice even when the first answer
  // was yes. It must be fit to repeat, and what it captures is from this last call.
  return done();
}

// One line of what `runs flagged` prints, every field kept as text; a score is therefore compared
// with std::to_string of the number.
struct Flagged {
  std::string user, runId, score, state, reason;
};

// One finished run in two forms: the raw bytes for sending or damaging as they are, and the parsed
// replay for changing a field and writing it anew. PlayOneRun makes sure that the score in the
// replay and the one shown agree.
struct Recording {
  std::string bytes;  // the file as --record wrote it
  replay::Replay replay;
  int score = 0;  // what the game's popup showed
};

class ReplayChecks : public ::testing::TestWithParam<StoreKind> {
 protected:
  // A fatal failure here skips the test body but not TearDown, which must cope with a folder or
  // store that was not made.
  void SetUp() override {
    ASSERT_TRUE(test::MakeCourseFolder("ak-replay-checks", dir_));
    store_.emplace(GetParam());
    AK_REQUIRE_STORE(*store_);
  }
  void TearDown() override {
    if (HasFailure()) {
      // These are the names given to Program. Not every test starts all of them, so a file that is
      // absent is passed over.
      for (const char* name : {"game", "server", "scratch-server", "flagged"}) {
        const fs::path err = dir_ / (std::string(name) + ".err");
        if (fs::exists(err))
          std::cout << "--- " << name << "'s stderr, last part:\n" << Tail(ReadFile(err)) << "\n";
      }
    }
    // The servers go before the store they work on, and both before the folder that holds their
    // files.
    servers_.clear();
    store_.reset();
    // With the error code a failed removal does not throw out of TearDown. The path is empty when
    // no temp folder could be made.
    std::error_code ec;
    if (!dir_.empty()) fs::remove_all(dir_, ec);
  }

  // Nothing of the user's: both programs keep their files in the temp folder.
  std::vector<std::string> Environment() const { return test::CourseEnvironment(dir_); }

  // `name` picks the output files, name.out and name.err. StartServer and FlaggedRuns read them
  // back by the same name, and TearDown prints them after a failure.
  ChildProcess::Launch Program(const char* program, std::vector<std::string> args,
                               const std::string& name) const {
    return {program, std::move(args), Environment(), dir_ / (name + ".out"), dir_ / (name + ".err")};
  }

  // A server on the given store, with the course's tables; its port once it listens.
  std::optional<int> StartServer(const std::string& store, const std::string& name,
                                 std::vector<std::string> extra = {}) {
    std::vector<std::string> args{
        "--listen", "127.0.0.1:0", "--store", store, "--tables", (dir_ / "Data").string(), "--check-workers",
        "2",
        // The attacks below send one user's replays in a row: the bound per user has tests of its own.
        "--check-waiting-per-user", "100"};
    args.insert(args.end(), extra.begin(), extra.end());
    servers_.push_back(std::make_unique<ChildProcess>(Program(AK_SERVER_BINARY, args, name)));
    ChildProcess& server = *servers_.back();
    if (!server.Started()) return std::nullopt;
    static const std::regex listening("agekeeper-server: listening on 127\\.0\\.0\\.1:([0-9]+)\n");
    const auto deadline = std::chrono::steady_clock::now() + 30s;
    while (std::chrono::steady_clock::now() < deadline && server.Running()) {
      std::smatch m;
      const std::string out = ReadFile(dir_ / (name + ".out"));
      if (std::regex_search(out, m, listening)) return std::stoi(m[1].str());
      std::this_thread::sleep_for(10ms);
    }
    return std::nullopt;
  }

  // The server under test, on the test's store; headless runs fit its clock.
  void StartTheServer(std::vector<std::string> extra = {}, bool realTime = false) {
    if (!realTime) extra.insert(extra.end(), {"--run-clock-slack-seconds", kADay});
    const std::optional<int> port = StartServer(store_->location(), "server", std::move(extra));
    ASSERT_TRUE(port) << "the server never said where it listens";
    port_ = *port;
  }

  // One run of the built-in player against the server at `port`, recorded to a file.
  void PlayOneRun(int port, Recording& out, const std::string& platform = "desktop") {
    // Every run of a test writes the same recording and log names, so what is needed from them is
    // read into `out` before the next run starts.
    const fs::path file = dir_ / "game.akreplay";
    ChildProcess game(Program(AK_GAME_BINARY,
                              {"--headless",
                               "--fixed-dt",
                               "0.0333333",
                               "--seconds",
                               "600",
                               "--seed",
                               "7",
                               "--data",
                               dir_.string(),
                               "--server",
                               "http://127.0.0.1:" + std::to_string(port) + "/",
                               "--log-file",
                               (dir_ / "game.log").string(),
                               "--autoplay",
                               "--runs",
                               "1",
                               "--record",
                               file.string(),
                               "--platform",
                               platform},
                              "game"));
    ASSERT_TRUE(game.Started()) << game.Error();
    // The limit is wall time; the 600 given to the game above counts its own seconds, which pass
    // by the fixed step.
    ASSERT_EQ(game.WaitFor(120s), 0) << "the game's exit code (nothing: still running)";
    static const std::regex result("^Game Result: wave [0-9]+, score ([0-9]+)$");
    // Stays empty if the log has no result line; with several, the last one counts.
    std::optional<int> shown;
    for (const test::LogLine& line : test::ReadLogFile(dir_ / "game.log")) {
      std::smatch m;
      if (std::regex_match(line.message, m, result)) shown = std::stoi(m[1].str());
    }
    ASSERT_TRUE(shown) << "the game reached no game over";
    out.score = *shown;
    out.bytes = ReadFile(file);
    // The recording must be readable and end in the score the popup showed. The tests build their
    // expected scores and reasons on that number, so a disagreement has to fail here and not later
    // as a wrong verdict.
    auto read = replay::Read(out.bytes);
    ASSERT_TRUE(read) << read.error().message;
    out.replay = *read;
    ASSERT_TRUE(out.replay.result);
    ASSERT_EQ(out.replay.result->score, out.score);
  }

  // A run as a person plays it, through the title and the ready scene, under the ticket the
  // server at `port` deals at START; the first character stands still until the building falls
  // (about 94 s of play).
  // `button`: START, or DAILY for the day's run; `android_user`: who the phone signs in as.
  void PlayHonestRun(int port, Recording& out, const std::string& platform = "desktop",
                     const std::string& button = "StartButton", int character = 0,
                     const std::string& android_user = "") {
    const fs::path file = dir_ / "honest.akreplay";
    const fs::path course = dir_ / "course.txt";
    // A pointer moved at a time of its own: no two runs have the same input frames.
    std::ofstream(course) << "1 click LoginButton\n3 click Character_" << character << "\n4 click " << button
                          << "\n"
                          << 10 + ++honestRuns_ << " pointer-move 5 5\n";
    ChildProcess::Launch launch =
        Program(AK_GAME_BINARY,
                {"--headless", "--seconds", "150", "--data", dir_.string(), "--server",
                 "http://127.0.0.1:" + std::to_string(port) + "/", "--log-file", (dir_ / "game.log").string(),
                 "--input", course.string(), "--record", file.string(), "--platform", platform},
                "game");
    if (!android_user.empty()) launch.environment.push_back("AGEKEEPER_ANDROID_USER=" + android_user);
    ChildProcess game(launch);
    ASSERT_TRUE(game.Started()) << game.Error();
    ASSERT_EQ(game.WaitFor(120s), 0) << "the game's exit code (nothing: still running)";
    out.bytes = ReadFile(file);
    auto read = replay::Read(out.bytes);
    ASSERT_TRUE(read) << read.error().message;
    out.replay = *read;
    ASSERT_TRUE(out.replay.result) << "the run did not end";
    out.score = out.replay.result->score;
    ASSERT_FALSE(out.replay.header.ticket.empty()) << "the run was played without a ticket";
    ASSERT_FALSE(out.replay.header.autoplay);
  }

  // The same run in a real window (a virtual display) in real time: it fits the shipped clock.
  void PlayHonestRunInAWindow(const fs::path& xvfbRun, int port, Recording& out) {
    const fs::path file = dir_ / "window.akreplay";
    const fs::path course = dir_ / "window-course.txt";
    std::ofstream(course) << "1 click LoginButton\n3 click Character_0\n4 click StartButton\n";
    ChildProcess::Launch launch =
        Program(xvfbRun.c_str(),
                {"-a", AK_GAME_BINARY, "--seconds", "115", "--data", dir_.string(), "--server",
                 "http://127.0.0.1:" + std::to_string(port) + "/", "--log-file", (dir_ / "game.log").string(),
                 "--input", course.string(), "--record", file.string()},
                "game");
    // A window's system libraries (D-Bus, the GL driver) keep allocations past the exit; the
    // game's own are leak-checked by every headless run.
    for (std::string& var : launch.environment) {
      if (var.starts_with("ASAN_OPTIONS=")) var += ":detect_leaks=0";
    }
    ChildProcess game(launch);
    ASSERT_TRUE(game.Started()) << game.Error();
    ASSERT_EQ(game.WaitFor(240s), 0) << "the game's exit code (nothing: still running)";
    out.bytes = ReadFile(file);
    auto read = replay::Read(out.bytes);
    ASSERT_TRUE(read) << read.error().message;
    out.replay = *read;
    ASSERT_TRUE(out.replay.result) << "the run did not end";
    out.score = out.replay.result->score;
    ASSERT_EQ(out.replay.header.fixedFrameTime, 0) << "a window's own frame times";
  }

  // A ticket the server under test deals to a signed-in user.
  std::string Deal(const std::string& user) const {
    auto login = Post("LoginCheck.php", {{"GameCode", "1"}, {"UserId", user}});
    EXPECT_TRUE(login && login->body == "0");
    auto dealt = Post("RunStart.php",
                      {{"GameCode", "1"}, {"UserId", user}, {"Platform", "desktop"}, {"Character", "2"}});
    EXPECT_TRUE(dealt && dealt->status == 200) << (dealt ? dealt->body : "no answer");
    return dealt ? dealt->body : std::string();
  }

  // The recording as a cheating client sends it: under `ticket` (its seed too) and `user`,
  // no longer marked as the built-in player's, and changed as it likes.
  static std::string Resealed(const Recording& r, const std::string& user, const std::string& ticket,
                              const std::function<void(replay::Replay&)>& change = {}) {
    replay::Replay copy = r.replay;
    copy.header.userId = user;
    copy.header.ticket = ticket;
    if (auto t = protocol::DecodeRunTicket(ticket)) copy.header.seed = t->seed;
    copy.header.autoplay = false;
    if (change) change(copy);
    return replay::Write(copy);
  }

  // The verdict of a run that is not flagged: its state and reason through the admin's store.
  // Waits for one to be stored, unless `wait` is 0.
  std::optional<ReplayState> StateOf(const std::string& user, const std::string& runId,
                                     std::chrono::seconds wait = 45s) const {
    auto store = store_->open();
    if (!store) return std::nullopt;
    std::optional<ReplayState> state;
    WaitUntil(
        [&] {
          auto s = store->replay_state(user, runId);
          state = s.ok() ? *s : std::nullopt;
          return state.has_value();
        },
        wait);
    return state;
  }

  // A real recording made against a server of its own, so the server under test knows
  // nothing of that run.
  void RecordElsewhere(Recording& out) {
    // SQLite whatever store the test is for: this server is there just so the game has one to play
    // against.
    const std::optional<int> port =
        StartServer("sqlite:" + (dir_ / "scratch.sqlite3").string(), "scratch-server");
    ASSERT_TRUE(port) << "the scratch server never said where it listens";
    PlayOneRun(*port, out);
    // Stopped before the server under test is started. `servers_.back()` is still the scratch
    // server at this point.
    EXPECT_EQ(servers_.back()->Stop(20s), 0);
  }

  // Sends the account key the user's login brought, as the game does, and keeps the one an
  // answer brings.
  httplib::Result Post(const std::string& script,
                       std::initializer_list<std::pair<std::string, std::string>> fields) const {
    httplib::Client client("127.0.0.1", port_);
    client.set_read_timeout(20, 0);
    std::string user;
    for (const auto& [name, value] : fields)
      if (name == "UserId") user = value;
    const std::string header(protocol::kAccountKeyHeader);
    httplib::Headers headers;
    if (auto kept = keys_.find(user); kept != keys_.end()) {
      headers.emplace(header, kept->second);
    } else if (auto games = GameKeptKey(user); !games.empty()) {
      headers.emplace(header, games);  // the key the game's own login of the user brought
    }
    auto res =
        client.Post("/" + script, headers, server::test::form(fields), "application/x-www-form-urlencoded");
    if (res && res->has_header(header)) keys_[user] = res->get_header_value(header);
    return res;
  }
  mutable std::map<std::string, std::string> keys_;

  // The key the game keeps for `user` on the server under test (its account keys file: server,
  // user and key on a line, apart by tabs), or none.
  std::string GameKeptKey(const std::string& user) const {
    std::ifstream in(dir_ / "home" / "data" / "agekeeper" / "account_keys.txt");
    // The server's URL and the user id are form-encoded there (the ids here need no encoding).
    auto decoded = [](std::string_view text) {
      std::string out;
      for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '%' && i + 2 < text.size()) {
          out += static_cast<char>(std::stoi(std::string(text.substr(i + 1, 2)), nullptr, 16));
          i += 2;
        } else {
          out += text[i] == '+' ? ' ' : text[i];
        }
      }
      return out;
    };
    const std::string server = "http://127.0.0.1:" + std::to_string(port_) + "/";
    for (std::string line; std::getline(in, line);) {
      auto tab = line.find('\t');
      auto tab2 = tab == std::string::npos ? tab : line.find('\t', tab + 1);
      if (tab2 == std::string::npos) continue;
      if (decoded(line.substr(0, tab)) == server && decoded(line.substr(tab + 1, tab2 - tab - 1)) == user)
        return line.substr(tab2 + 1);
    }
    return {};
  }

  httplib::Result Get(const std::string& path) const {
    httplib::Client client("127.0.0.1", port_);
    client.set_read_timeout(20, 0);
    return client.Get(path);
  }

  // A player as the game makes one: signed in, then a run stored under `runId`.
  void StoreRun(const std::string& user, int score, const std::string& runId) const {
    // May be called again for the same user, as the raised-score test does: the sign-in must
    // answer "0" for a known player too.
    auto login = Post("LoginCheck.php", {{"GameCode", "1"}, {"UserId", user}});
    ASSERT_TRUE(login);
    ASSERT_EQ(login->status, 200);
    ASSERT_EQ(login->body, "0");
    // The score is whatever the caller claims. No replay goes with it, so the run stays unchecked
    // until SendReplay names the same user and RunId.
    auto stored = Post("ScoreUpdate.php", {{"GameCode", "1"},
                                           {"UserId", user},
                                           {"GameScore", std::to_string(score)},
                                           {"GameWave", "99"},
                                           {"RunId", runId}});
    ASSERT_TRUE(stored);
    ASSERT_EQ(stored->status, 200) << stored->body;
    ASSERT_EQ(stored->body, "0");
  }

  // The file is binary and travels as a form field, hence Base64. The caller picks user, RunId and
  // bytes separately, which is how a test pairs a replay with a run it does not belong to.
  httplib::Result SendReplay(const std::string& user, const std::string& runId,
                             const std::string& bytes) const {
    return Post(
        "ReplayUpload.php",
        {{"GameCode", "1"}, {"UserId", user}, {"RunId", runId}, {"Replay", protocol::Base64Encode(bytes)}});
  }

  // Asks the server's own command, on the same store, while the server may be running. A command
  // that fails marks the test failed and gives an empty list, so an empty list alone does not
  // prove that it worked.
  std::vector<Flagged> FlaggedRuns() const {
    ChildProcess admin(
        Program(AK_SERVER_BINARY, {"runs", "flagged", "--store", store_->location()}, "flagged"));
    if (!admin.Started() || admin.WaitFor(30s) != 0) {
      ADD_FAILURE() << "runs flagged failed: " << ReadFile(dir_ / "flagged.err");
      return {};
    }
    std::vector<Flagged> runs;
    std::istringstream lines(ReadFile(dir_ / "flagged.out"));
    // Tabs part the first four fields and the reason takes the rest of the line. "UTest, e2e-0a,
    // 6000, mismatch, replay scores 1000, run stored 6000", with tabs for the first four commas,
    // keeps the comma inside its reason.
    for (std::string line; std::getline(lines, line);) {
      std::istringstream fields(line);
      Flagged f;
      std::getline(fields, f.user, '\t');
      std::getline(fields, f.runId, '\t');
      std::getline(fields, f.score, '\t');
      std::getline(fields, f.state, '\t');
      std::getline(fields, f.reason);
      runs.push_back(f);
    }
    return runs;
  }

  // Text to append to a failure message; nothing at all for an empty list.
  static std::string Listed(const std::vector<Flagged>& runs) {
    std::string text;
    for (const Flagged& f : runs)
      text += "\nflagged: " + f.user + " " + f.runId + " " + f.state + ": " + f.reason;
    return text;
  }

  // The flagged run with that RunId, once its verdict is stored (bounded wait).
  std::optional<Flagged> FlaggedRun(const std::string& runId) const {
    // Each poll runs the admin command once. Empty after 45 seconds means no verdict, or a verdict
    // other than flagged.
    std::optional<Flagged> found;
    WaitUntil(
        [&] {
          for (const Flagged& f : FlaggedRuns()) {
            if (f.runId == runId) found = f;
          }
          return found.has_value();
        },
        45s);
    return found;
  }

  // `query` is appended as it is, with its question mark. When the request fails the test is
  // marked failed and an empty object returned, in which RowOf finds nothing.
  nlohmann::json Board(const std::string& query = "") const {
    auto got = Get("/leaderboard.json" + query);
    if (!got || got->status != 200) {
      ADD_FAILURE() << "no board at /leaderboard.json" << query;
      return nlohmann::json::object();
    }
    // Parsed without exceptions: a body that is not JSON gives a discarded value, which the next
    // line reports.
    auto board = nlohmann::json::parse(got->body, nullptr, false);
    EXPECT_FALSE(board.is_discarded()) << got->body;
    return board;
  }

  // A copy of the user's first row under "top", or nothing when the list or the user is missing.
  static std::optional<nlohmann::json> RowOf(const nlohmann::json& board, const std::string& user) {
    if (!board.contains("top")) return std::nullopt;
    for (const auto& row : board["top"]) {
      if (row.value("user", "") == user) return row;
    }
    return std::nullopt;
  }

  fs::path dir_;
  std::optional<FreshStore> store_;
  std::vector<std::unique_ptr<ChildProcess>> servers_;
  int port_ = 0;
  int honestRuns_ = 0;
};

TEST_P(ReplayChecks, AnHonestRunIsVerifiedWithTheWaveItPlayedTo) {
  StartTheServer();
  for (const auto& [platform, user] :
       {std::pair{"desktop", "UTest"}, std::pair{"android", "AndroidPlayer"}}) {
    SCOPED_TRACE(platform);
    Recording run;
    PlayHonestRun(port_, run, platform);
    if (HasFatalFailure()) return;
    ASSERT_EQ(run.replay.header.userId, user);
    EXPECT_EQ(run.replay.header.seed, protocol::DecodeRunTicket(run.replay.header.ticket)->seed)
        << "the stage played with the ticket's seed";

    std::optional<nlohmann::json> row;
    WaitUntil(
        [&] {
          row = RowOf(Board(), user);
          return !row || (*row)["verified"] == true;  // a flagged run leaves the board
        },
        45s);
    ASSERT_TRUE(row && (*row)["verified"] == true)
        << "the run was never verified: " << Board().dump() << Listed(FlaggedRuns());
    EXPECT_EQ((*row)["score"], run.score);

    const std::optional<nlohmann::json> checked = RowOf(Board("?verified=1"), user);
    ASSERT_TRUE(checked) << "not on the board of checked runs";
    EXPECT_EQ((*checked)["score"], run.score);
    EXPECT_EQ((*checked)["wave"], run.replay.result->wave)
        << "the wave the check played to, not the upload's";
    EXPECT_NE((*checked)["wave"], 99);

    auto page = Get("/leaderboard");
    ASSERT_TRUE(page);
    ASSERT_EQ(page->status, 200);
    const std::string mark = "<td class=\"name\">" + std::string(user) + "</td><td class=\"num\">" +
                             std::to_string(run.score) + "<span class=\"checked\"";
    EXPECT_NE(page->body.find(mark), std::string::npos) << "the page does not mark the score: " << page->body;

    // One ticket, one run: a raised score and another replay under it change nothing.
    auto again = Post("ScoreUpdate.php", {{"GameCode", "1"},
                                          {"UserId", user},
                                          {"GameScore", std::to_string(run.score + 5000)},
                                          {"GameWave", "99"},
                                          {"RunId", run.replay.header.ticket}});
    ASSERT_TRUE(again);
    EXPECT_EQ(again->body, "0");
    replay::Replay longer = run.replay;
    for (int i = 0; i < 100; ++i) longer.frames.push_back(longer.frames.back());
    auto resent = SendReplay(user, run.replay.header.ticket, replay::Write(longer));
    ASSERT_TRUE(resent);
    EXPECT_EQ(resent->body, "0");
    EXPECT_EQ((*RowOf(Board("?verified=1"), user))["score"], run.score);
  }
  const std::vector<Flagged> flagged = FlaggedRuns();
  EXPECT_TRUE(flagged.empty()) << Listed(flagged);
}

// The daily run: two players press DAILY and play the day's seed; their checked runs land on
// today's board in the order of their scores, yesterday's board stays as it was, and a run
// dealt by START (another seed) never reaches today's board, checked as it is.
TEST_P(ReplayChecks, TwoPlayersDailyRunsLandOnTodaysBoardInOrderAndNoOtherRunDoes) {
  const std::int64_t today = protocol::UtcDayOf(std::chrono::duration_cast<std::chrono::milliseconds>(
                                                    std::chrono::system_clock::now().time_since_epoch())
                                                    .count());
  const std::string yesterday = server::day_text(today - 1);
  {
    // Yesterday's board holds a run from before.
    auto store = store_->open();
    ASSERT_TRUE(store);
    ASSERT_TRUE(store->register_user("Early Bird").ok());
    ASSERT_TRUE(store->record_run("Early Bird", 4242, 5, "early-bird-run-0123456789").ok());
    auto kept = store->keep_replay("Early Bird", "early-bird-run-0123456789", "bytes");
    ASSERT_TRUE(kept.ok());
    ASSERT_TRUE(store
                    ->set_verdict(kept->replay.run, ReplayState::Verified, "",
                                  server::CheckedPlay{std::nullopt, "early-frames", today - 1})
                    .ok());
  }
  StartTheServer();
  const nlohmann::json before = Board("?day=" + yesterday);
  ASSERT_EQ(before["top"].size(), 1u) << before.dump();
  ASSERT_TRUE(Board("?day=today")["top"].empty());

  struct Player {
    const char* platform;
    const char* user;
    const char* android_user;
    const char* button;
    int character;
  };
  const Player players[] = {
      {"desktop", "UTest", "", "DailyButton", 0},
      {"android", "Day Player", "Day Player", "DailyButton", 1},
      {"android", "Other Seed", "Other Seed", "StartButton", 2},
  };
  std::map<std::string, Recording> runs;
  for (const Player& p : players) {
    SCOPED_TRACE(p.user);
    Recording& run = runs[p.user];
    PlayHonestRun(port_, run, p.platform, p.button, p.character, p.android_user);
    if (HasFatalFailure()) return;
    ASSERT_EQ(run.replay.header.userId, p.user);
    const auto ticket = protocol::DecodeRunTicket(run.replay.header.ticket);
    ASSERT_TRUE(ticket);
    EXPECT_EQ(run.replay.header.seed, ticket->seed) << "the stage played the ticket's seed";
    EXPECT_EQ(ticket->day, std::string(p.button) == "DailyButton" ? today : 0);
    // Each run is checked, the ordinary one too.
    std::optional<nlohmann::json> row;
    WaitUntil(
        [&] {
          row = RowOf(Board("?verified=1"), p.user);
          return row.has_value();
        },
        45s);
    ASSERT_TRUE(row) << "the run was never verified: " << Listed(FlaggedRuns());
    EXPECT_EQ((*row)["score"], run.score);
  }
  EXPECT_EQ(runs["UTest"].replay.header.seed, runs["Day Player"].replay.header.seed)
      << "one seed for the day";
  EXPECT_NE(runs["Other Seed"].replay.header.seed, runs["UTest"].replay.header.seed);

  const nlohmann::json board = Board("?day=today&user=Day%20Player");
  ASSERT_EQ(board["top"].size(), 2u) << board.dump();
  EXPECT_EQ(board["day"], server::day_text(today));
  EXPECT_EQ(board["players"], 2);
  std::vector<std::pair<int, std::string>> expected = {{runs["UTest"].score, "UTest"},
                                                       {runs["Day Player"].score, "Day Player"}};
  std::stable_sort(expected.begin(), expected.end(),
                   [](const auto& a, const auto& b) { return a.first > b.first; });
  for (std::size_t i = 0; i < expected.size(); ++i) {
    EXPECT_EQ(board["top"][i]["user"], expected[i].second) << board.dump();
    EXPECT_EQ(board["top"][i]["score"], expected[i].first);
    EXPECT_EQ(board["top"][i]["verified"], true);
  }
  EXPECT_EQ(board["mine"]["user"], "Day Player");
  EXPECT_FALSE(RowOf(board, "Other Seed")) << "a run of another seed is on today's board";
  EXPECT_EQ(Board("?day=" + yesterday), before) << "yesterday's board changed";
  // The page shows the day with its picker; the all-time board is where it was.
  auto page = Get("/leaderboard?day=today");
  ASSERT_TRUE(page);
  EXPECT_NE(page->body.find("id=\"day-picker\""), std::string::npos);
  EXPECT_NE(page->body.find("<td class=\"name\">UTest</td>"), std::string::npos);
  EXPECT_EQ(page->body.find("Other Seed"), std::string::npos);
  EXPECT_TRUE(RowOf(Board(), "Other Seed"));
  // The game's own line says the rank the ready scene shows.
  auto rank = Post("DailyRank.php", {{"GameCode", "1"}, {"UserId", "Day Player"}});
  ASSERT_TRUE(rank);
  const auto read = protocol::ReadDailyRank(rank->body);
  ASSERT_TRUE(read) << rank->body;
  EXPECT_EQ(read->rank, (*RowOf(board, "Day Player"))["rank"].get<std::int64_t>());
  EXPECT_EQ(read->players, 2);
  const std::vector<Flagged> flagged = FlaggedRuns();
  EXPECT_TRUE(flagged.empty()) << Listed(flagged);
}

// The checked run, as the board's page links it, watched with --watch: the same stage and
// result as it was played, and nothing of it sent or kept.
TEST_P(ReplayChecks, AVerifiedRunIsWatchedAsItWasPlayedAndNothingOfItIsSent) {
  StartTheServer();
  Recording run;
  PlayHonestRun(port_, run);
  if (HasFatalFailure()) return;
  const fs::path played = dir_ / "played.log";
  fs::copy_file(dir_ / "game.log", played);
  std::optional<nlohmann::json> row;
  WaitUntil(
      [&] {
        row = RowOf(Board("?verified=1"), "UTest");
        return row.has_value();
      },
      45s);
  ASSERT_TRUE(row) << "the run was never verified: " << Listed(FlaggedRuns());

  auto page = Get("/leaderboard");
  ASSERT_TRUE(page);
  const std::string link = "href=\"replay/" + run.replay.header.ticket + "\"";
  ASSERT_NE(page->body.find(link), std::string::npos) << page->body;
  const std::string url = "http://127.0.0.1:" + std::to_string(port_) + "/replay/" + run.replay.header.ticket;

  auto store = store_->open();
  ASSERT_TRUE(store);
  const auto runs = store->run_count("UTest");
  const auto bytes = store->replay_bytes("UTest");
  ASSERT_TRUE(runs.ok() && bytes.ok());
  const auto home = test::FilesUnder(dir_ / "home");
  const fs::path watched = dir_ / "watched.log";
  ChildProcess game(
      Program(AK_GAME_BINARY, {"--headless", "--watch", url, "--log-file", watched.string()}, "game"));
  ASSERT_TRUE(game.Started()) << game.Error();
  ASSERT_EQ(game.WaitFor(120s), 0) << "the game's exit code (nothing: still running)";

  const std::vector<std::string> recorded = test::StageLines(played, run.replay.header.startFrame);
  ASSERT_GT(recorded.size(), 10u);
  EXPECT_NE(recorded.back().find("Game Result: wave " + std::to_string(run.replay.result->wave) + ", score " +
                                 std::to_string(run.score)),
            std::string::npos);
  EXPECT_EQ(test::StageLines(watched, run.replay.header.startFrame), recorded);
  EXPECT_EQ(*store->run_count("UTest"), *runs);
  EXPECT_EQ(*store->replay_bytes("UTest"), *bytes);
  EXPECT_EQ(test::FilesUnder(dir_ / "home"), home) << "the watch kept or changed something of the player's";
}

TEST_P(ReplayChecks, AnHonestRunInARealWindowInRealTimeIsVerifiedUnderTheShippedClock) {
  const std::optional<fs::path> xvfbRun = OnPath("xvfb-run");
  if (!xvfbRun) GTEST_SKIP() << "xvfb-run is missing (scripts/setup installs it)";
  StartTheServer({}, /*realTime=*/true);
  Recording run;
  PlayHonestRunInAWindow(*xvfbRun, port_, run);
  if (HasFatalFailure()) return;
  std::optional<nlohmann::json> row;
  EXPECT_TRUE(WaitUntil(
      [&] {
        row = RowOf(Board("?verified=1"), run.replay.header.userId);
        return row.has_value();
      },
      45s))
      << "the run was never verified: " << Board().dump() << Listed(FlaggedRuns());
  if (row) {
    EXPECT_EQ((*row)["score"], run.score);
    EXPECT_EQ((*row)["wave"], run.replay.result->wave);
  }
}

TEST_P(ReplayChecks, EachWayToCheatWithARealReplayIsRefusedOrKeptOffTheCheckedBoard) {
  Recording autoplayed;
  RecordElsewhere(autoplayed);
  if (HasFatalFailure()) return;
  StartTheServer();
  Recording honest;
  PlayHonestRun(port_, honest);
  if (HasFatalFailure()) return;
  const std::string user = honest.replay.header.userId;
  std::optional<nlohmann::json> row;
  ASSERT_TRUE(WaitUntil(
      [&] {
        row = RowOf(Board("?verified=1"), user);
        return row.has_value();
      },
      45s))
      << "the honest run was never verified" << Listed(FlaggedRuns());

  // Refused at once, nothing stored.
  std::string forged = honest.replay.header.ticket;
  forged[10] = forged[10] == 'A' ? 'B' : 'A';
  const std::string second = Deal(user);
  auto copier = Post("ScoreUpdate.php", {{"GameCode", "1"},
                                         {"UserId", "Copier"},
                                         {"GameScore", std::to_string(honest.score)},
                                         {"GameWave", "99"},
                                         {"RunId", honest.replay.header.ticket}});
  ASSERT_TRUE(copier);
  EXPECT_EQ(copier->status, 400) << "another user under the honest run's ticket";
  EXPECT_EQ(copier->body, "RunId is not a run ticket dealt to this user");
  auto fake = Post(
      "ScoreUpdate.php",
      {{"GameCode", "1"}, {"UserId", user}, {"GameScore", "9999999"}, {"GameWave", "99"}, {"RunId", forged}});
  ASSERT_TRUE(fake);
  EXPECT_EQ(fake->status, 400) << "a forged ticket";
  StoreRun(user, honest.score, second);
  auto copy = SendReplay(user, second, honest.bytes);
  ASSERT_TRUE(copy);
  EXPECT_EQ(copy->status, 400) << "the honest file under another of its user's runs";
  EXPECT_EQ(copy->body, "the replay carries another run's ticket");

  // Stored and checked: each a mismatch with its reason.
  struct Attack {
    const char* name;
    std::string user;
    int score;
    std::function<void(replay::Replay&)> change;
    const char* reason;  // the start of the verdict's reason; null: whatever the play shows
  };
  const Attack attacks[] = {
      {"the copy under a ticket of its own", user, honest.score, {}, nullptr},
      {"the user rewritten, under the new user's ticket", "Copier", honest.score, {}, nullptr},
      {"the seed not the ticket's", user, honest.score, [](replay::Replay& r) { r.header.seed ^= 1; },
       "the seed is not the run ticket's"},
      {"another physics step", user, honest.score, [](replay::Replay& r) { r.header.physicsStep = 0.019; },
       "the physics step"},
      {"a debt past a step", user, honest.score, [](replay::Replay& r) { r.header.physicsDebt = 0.5; },
       "the physics time owed"},
      {"frames appended", user, honest.score * 3,
       [](replay::Replay& r) {
         for (int i = 0; i < 3000; ++i) r.frames.push_back(r.frames.back());
       },
       nullptr},
      {"a raised score", user, honest.score + 5000, {}, nullptr},
  };
  std::vector<std::pair<const Attack*, std::string>> sent;
  for (const Attack& a : attacks) {
    SCOPED_TRACE(a.name);
    const std::string ticket = Deal(a.user);
    StoreRun(a.user, a.score, ticket);
    auto res = SendReplay(a.user, ticket, Resealed(honest, a.user, ticket, a.change));
    ASSERT_TRUE(res);
    ASSERT_EQ(res->status, 200) << res->body;
    sent.emplace_back(&a, ticket);
  }
  for (const auto& [a, ticket] : sent) {
    SCOPED_TRACE(a->name);
    const std::optional<Flagged> flagged = FlaggedRun(ticket);
    ASSERT_TRUE(flagged) << "no verdict";
    EXPECT_EQ(flagged->state, "mismatch");
    EXPECT_TRUE(flagged->reason.starts_with(a->reason ? a->reason : "")) << flagged->reason;
    EXPECT_FALSE(flagged->reason.empty());
  }

  // The built-in player's run, sealed as the player's own: kept, shown unchecked, never checked again.
  const std::string botTicket = Deal("Bot");
  StoreRun("Bot", autoplayed.score, botTicket);
  replay::Replay marked = autoplayed.replay;
  marked.header.userId = "Bot";
  marked.header.ticket = botTicket;
  marked.header.seed = protocol::DecodeRunTicket(botTicket)->seed;
  auto bot = SendReplay("Bot", botTicket, replay::Write(marked));
  ASSERT_TRUE(bot);
  ASSERT_EQ(bot->status, 200) << bot->body;
  const std::string botLine =
      "agekeeper-server: replay " + botTicket + " of Bot flagged unchecked: played by the built-in player";
  EXPECT_TRUE(
      WaitUntil([&] { return ReadFile(dir_ / "server.err").find(botLine) != std::string::npos; }, 45s))
      << Tail(ReadFile(dir_ / "server.err"));
  EXPECT_EQ(StateOf("Bot", botTicket), ReplayState::Unchecked);
  const std::optional<nlohmann::json> botRow = RowOf(Board(), "Bot");
  ASSERT_TRUE(botRow) << "the built-in player's run is shown, unchecked";
  EXPECT_EQ((*botRow)["verified"], false);

  for (const char* who : {"Copier", "Bot"}) EXPECT_FALSE(RowOf(Board("?verified=1"), who)) << who;
  const std::optional<nlohmann::json> still = RowOf(Board("?verified=1"), user);
  ASSERT_TRUE(still);
  EXPECT_EQ((*still)["score"], honest.score) << "nothing raised the honest run's checked score";
}

TEST_P(ReplayChecks, ARunFasterThanRealTimeIsRefusedBeforeAnyCheck) {
  StartTheServer({}, /*realTime=*/true);
  Recording run;
  PlayHonestRun(port_, run);
  if (HasFatalFailure()) return;
  double played = 0;
  for (const auto& f : run.replay.frames) played += f.dt;
  ASSERT_GT(played, 20) << "a headless run of this course lasts longer than the slack";
  auto again = SendReplay(run.replay.header.userId, run.replay.header.ticket, run.bytes);
  ASSERT_TRUE(again);
  EXPECT_EQ(again->status, 400);
  EXPECT_TRUE(
      again->body.starts_with("the replay claims " + std::to_string(static_cast<int>(played)) + " s of play"))
      << again->body;
  EXPECT_EQ(StateOf(run.replay.header.userId, run.replay.header.ticket, 0s), std::nullopt)
      << "no replay was kept";
  const std::optional<nlohmann::json> row = RowOf(Board(), run.replay.header.userId);
  ASSERT_TRUE(row) << "the score itself is kept";
  EXPECT_EQ((*row)["verified"], false);
}

TEST_P(ReplayChecks, AReplayLeftUncheckedIsCheckedAfterARestart) {
  // A checker that cannot be started leaves the replay unchecked: on the board, not marked.
  StartTheServer({"--checker", (dir_ / "no-such-checker").string()});
  Recording run;
  PlayHonestRun(port_, run);
  if (HasFatalFailure()) return;
  const std::string user = run.replay.header.userId;
  const std::string runId = run.replay.header.ticket;
  std::optional<nlohmann::json> row = RowOf(Board(), user);
  ASSERT_TRUE(row) << Board().dump();
  EXPECT_EQ((*row)["verified"], false);
  const std::string leftUnchecked = "agekeeper-server: replay " + runId + " of " + user +
                                    " left unchecked: the checker could not be started";
  ASSERT_TRUE(
      WaitUntil([&] { return ReadFile(dir_ / "server.err").find(leftUnchecked) != std::string::npos; }, 30s))
      << "the server never gave up on its checker";
  EXPECT_FALSE(RowOf(Board("?verified=1"), user));
  ASSERT_EQ(servers_.back()->Stop(20s), 0);

  StartTheServer();
  EXPECT_TRUE(WaitUntil(
      [&] {
        row = RowOf(Board("?verified=1"), user);
        return row.has_value();
      },
      45s))
      << "the replay left unchecked was not checked after the restart" << Listed(FlaggedRuns());
  const std::vector<Flagged> flagged = FlaggedRuns();
  EXPECT_TRUE(flagged.empty()) << Listed(flagged);
}

struct BadCase {
  const char* name;
  std::function<std::string(const std::string&)> make;  // from a real recording's sealed file
  int status;                                           // what ReplayUpload.php answers
  const char* reason;  // part of the verdict's reason, when stored; else of the refusal
};

// Works on a copy, so the recording stays whole for the next case. `at` must lie inside the bytes.
std::string Patched(std::string bytes, size_t at, char to) {
  bytes[at] = to;
  return bytes;
}

const BadCase kBadCases[] = {
    {"not a replay at all", [](const std::string&) { return std::string("just some text, not a replay"); },
     400, nullptr},
    {"cut in the head", [](const std::string& f) { return f.substr(0, 12); }, 400, nullptr},
    {"an older format", [](const std::string& f) { return Patched(f, 4, 1); }, 400, nullptr},
    {"truncated", [](const std::string& f) { return f.substr(0, f.size() / 2); }, 200, "cut short"},
    {"corrupted",
     [](const std::string& f) {
       const size_t at = f.size() - f.size() / 4;
       return Patched(f, at, static_cast<char>(f[at] ^ 0x5A));
     },
     200, "corrupted"},
    {"over 1 MiB compressed", [](const std::string& f) { return f + std::string(1 << 20, '\0'); }, 413,
     nullptr},
    {"a future format version", [](const std::string& f) { return Patched(f, 4, 3); }, 200, "newer game"},
};

TEST_P(ReplayChecks, EachBadReplayIsRefusedOrUnreadableWithItsReasonAndTheServerKeepsAnswering) {
  Recording run;
  RecordElsewhere(run);
  if (HasFatalFailure()) return;
  StartTheServer();

  struct Made {
    std::string name;
    std::function<std::string(const std::string&)> make;
    int status;
    const char* reason;
  };
  std::vector<Made> made;
  for (const BadCase& c : kBadCases) made.push_back({c.name, c.make, c.status, c.reason});
  // Whole files, sealed alike, that the reader refuses.
  made.push_back({"frames lasting over two hours", nullptr, 200, "too long"});
  made.push_back({"tables other than the ones it names", nullptr, 200, "tables mismatch"});
  made.push_back({"tables other than the server's", nullptr, 200, "tables mismatch: recorded with tables"});

  std::vector<std::pair<const Made*, std::string>> stored;  // with the RunId
  int player = 0;
  for (const Made& c : made) {
    SCOPED_TRACE(c.name);
    const std::string user = "Bad" + std::to_string(++player);
    const std::string ticket = Deal(user);
    StoreRun(user, run.score, ticket);
    std::string file;
    if (c.make) {
      file = c.make(Resealed(run, user, ticket));
    } else if (c.name == "frames lasting over two hours") {
      file = Resealed(run, user, ticket, [](replay::Replay& r) {
        r.frames.assign(7300, r.frames.front());
        for (auto& f : r.frames) f.dt = 1.0;
        r.header.fixedFrameTime = 0;
      });
    } else {
      const bool named = c.name == "tables other than the ones it names";
      file = Resealed(run, user, ticket, [named](replay::Replay& r) {
        r.header.tables.enemies[0].eHealth += 1;
        if (!named) r.header.tablesDigest = replay::TablesDigest(r.header.tables);
      });
    }
    auto sent = SendReplay(user, ticket, file);
    ASSERT_TRUE(sent) << "no answer";
    EXPECT_EQ(sent->status, c.status) << sent->body;
    if (c.status == 200) stored.emplace_back(&c, ticket);
  }
  for (const auto& [c, runId] : stored) {
    SCOPED_TRACE(c->name);
    const std::optional<Flagged> flagged = FlaggedRun(runId);
    ASSERT_TRUE(flagged) << "no verdict";
    EXPECT_EQ(flagged->state, "unreadable");
    EXPECT_NE(flagged->reason.find(c->reason), std::string::npos) << flagged->reason;
  }
  const std::vector<Flagged> all = FlaggedRuns();
  EXPECT_EQ(all.size(), stored.size()) << "a refused replay was stored:" << Listed(all);

  // Still answering, and an honest run is still checked.
  Recording honest;
  PlayHonestRun(port_, honest);
  if (HasFatalFailure()) return;
  std::optional<nlohmann::json> row;
  EXPECT_TRUE(WaitUntil(
      [&] {
        row = RowOf(Board("?verified=1"), honest.replay.header.userId);
        return row.has_value();
      },
      45s))
      << "the honest replay was never verified after the bad ones";
  for (const Flagged& f : all)
    EXPECT_FALSE(RowOf(Board(), f.user)) << f.user << "'s flagged run is on the board";
}

// Every test above runs once for each kind of store.
INSTANTIATE_TEST_SUITE_P(Stores, ReplayChecks, ::testing::Values(StoreKind::Sqlite, StoreKind::Postgres),
                         server::test::store_name);

}  // namespace
}  // namespace ak
