// The shipped game and agekeeper-server with its real checker pool, on loopback, each a
// process of its own, on SQLite and (when one is given) PostgreSQL. An honest run of the
// built-in player comes back verified and marked on the board; the same recorded replay sent
// as a cheating client would (a raised score under a RunId of its own, or another user's
// name) is flagged and kept off the board; damaged replays made from a real recording are
// refused or marked unreadable with their reason, and the server keeps answering; a replay
// its checker could not take is checked after a restart.
#include <gtest/gtest.h>
#include <httplib.h>
#include <stdlib.h>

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
#include "replay/bytes.h"
#include "replay/replay_format.h"
#include "tests/e2e/course_folder.h"
#include "tests/server/support.hpp"
#include "tests/support/child_process.h"
#include "tests/support/log_file.h"

namespace ak {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using server::test::FreshStore;
using server::test::StoreKind;
using test::ChildProcess;

std::string ReadFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

std::string Tail(const std::string& text) {
  constexpr size_t kShown = 3000;
  return text.size() > kShown ? text.substr(text.size() - kShown) : text;
}

// A RunId no run of the store has: the game's own are random too.
std::string FreshRunId() {
  static std::mt19937_64 random{std::random_device{}()};
  static const char kDigits[] = "0123456789abcdef";
  std::string id = "e2e-";
  for (int i = 0; i < 28; ++i) id += kDigits[random() % 16];
  return id;
}

template <class Pred>
bool WaitUntil(Pred done, std::chrono::seconds limit) {
  const auto end = std::chrono::steady_clock::now() + limit;
  while (!done() && std::chrono::steady_clock::now() < end) std::this_thread::sleep_for(50ms);
  return done();
}

struct Flagged {
  std::string user, runId, score, state, reason;
};

struct Recording {
  std::string bytes;  // the file as --record wrote it
  replay::Replay replay;
  int score = 0;  // what the game's popup showed
};

class ReplayChecks : public ::testing::TestWithParam<StoreKind> {
 protected:
  void SetUp() override {
    ASSERT_TRUE(test::MakeCourseFolder("ak-replay-checks", dir_));
    store_.emplace(GetParam());
    AK_REQUIRE_STORE(*store_);
  }
  void TearDown() override {
    if (HasFailure()) {
      for (const char* name : {"game", "server", "scratch-server", "flagged"}) {
        const fs::path err = dir_ / (std::string(name) + ".err");
        if (fs::exists(err))
          std::cout << "--- " << name << "'s stderr, last part:\n" << Tail(ReadFile(err)) << "\n";
      }
    }
    servers_.clear();
    store_.reset();
    std::error_code ec;
    if (!dir_.empty()) fs::remove_all(dir_, ec);
  }

  // Nothing of the user's: both programs keep their files in the temp folder.
  std::vector<std::string> Environment() const { return test::CourseEnvironment(dir_); }

  ChildProcess::Launch Program(const char* program, std::vector<std::string> args,
                               const std::string& name) const {
    return {program, std::move(args), Environment(), dir_ / (name + ".out"), dir_ / (name + ".err")};
  }

  // A server on the given store, with the course's tables; its port once it listens.
  std::optional<int> StartServer(const std::string& store, const std::string& name,
                                 std::vector<std::string> extra = {}) {
    std::vector<std::string> args{
        "--listen", "127.0.0.1:0", "--store", store, "--tables", (dir_ / "Data").string(), "--check-workers",
        "2"};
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

  // The server under test, on the test's store.
  void StartTheServer(std::vector<std::string> extra = {}) {
    const std::optional<int> port = StartServer(store_->location(), "server", std::move(extra));
    ASSERT_TRUE(port) << "the server never said where it listens";
    port_ = *port;
  }

  // One run of the built-in player against the server at `port`, recorded to a file.
  void PlayOneRun(int port, Recording& out, const std::string& platform = "desktop") {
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
    ASSERT_EQ(game.WaitFor(120s), 0) << "the game's exit code (nothing: still running)";
    static const std::regex result("^Game Result: wave [0-9]+, score ([0-9]+)$");
    std::optional<int> shown;
    for (const test::LogLine& line : test::ReadLogFile(dir_ / "game.log")) {
      std::smatch m;
      if (std::regex_match(line.message, m, result)) shown = std::stoi(m[1].str());
    }
    ASSERT_TRUE(shown) << "the game reached no game over";
    out.score = *shown;
    out.bytes = ReadFile(file);
    auto read = replay::Read(out.bytes);
    ASSERT_TRUE(read) << read.error().message;
    out.replay = *read;
    ASSERT_TRUE(out.replay.result);
    ASSERT_EQ(out.replay.result->score, out.score);
  }

  // A real recording made against a server of its own, so the server under test knows
  // nothing of that run.
  void RecordElsewhere(Recording& out) {
    const std::optional<int> port =
        StartServer("sqlite:" + (dir_ / "scratch.sqlite3").string(), "scratch-server");
    ASSERT_TRUE(port) << "the scratch server never said where it listens";
    PlayOneRun(*port, out);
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
    if (auto kept = keys_.find(user); kept != keys_.end()) headers.emplace(header, kept->second);
    auto res =
        client.Post("/" + script, headers, server::test::form(fields), "application/x-www-form-urlencoded");
    if (res && res->has_header(header)) keys_[user] = res->get_header_value(header);
    return res;
  }
  mutable std::map<std::string, std::string> keys_;

  httplib::Result Get(const std::string& path) const {
    httplib::Client client("127.0.0.1", port_);
    client.set_read_timeout(20, 0);
    return client.Get(path);
  }

  // A player as the game makes one: signed in, then a run stored under `runId`.
  void StoreRun(const std::string& user, int score, const std::string& runId) const {
    auto login = Post("LoginCheck.php", {{"GameCode", "1"}, {"UserId", user}});
    ASSERT_TRUE(login);
    ASSERT_EQ(login->status, 200);
    ASSERT_EQ(login->body, "0");
    auto stored = Post("ScoreUpdate.php", {{"GameCode", "1"},
                                           {"UserId", user},
                                           {"GameScore", std::to_string(score)},
                                           {"GameWave", "99"},
                                           {"RunId", runId}});
    ASSERT_TRUE(stored);
    ASSERT_EQ(stored->status, 200) << stored->body;
    ASSERT_EQ(stored->body, "0");
  }

  httplib::Result SendReplay(const std::string& user, const std::string& runId,
                             const std::string& bytes) const {
    return Post(
        "ReplayUpload.php",
        {{"GameCode", "1"}, {"UserId", user}, {"RunId", runId}, {"Replay", protocol::Base64Encode(bytes)}});
  }

  std::vector<Flagged> FlaggedRuns() const {
    ChildProcess admin(
        Program(AK_SERVER_BINARY, {"runs", "flagged", "--store", store_->location()}, "flagged"));
    if (!admin.Started() || admin.WaitFor(30s) != 0) {
      ADD_FAILURE() << "runs flagged failed: " << ReadFile(dir_ / "flagged.err");
      return {};
    }
    std::vector<Flagged> runs;
    std::istringstream lines(ReadFile(dir_ / "flagged.out"));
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

  static std::string Listed(const std::vector<Flagged>& runs) {
    std::string text;
    for (const Flagged& f : runs)
      text += "\nflagged: " + f.user + " " + f.runId + " " + f.state + ": " + f.reason;
    return text;
  }

  // The flagged run with that RunId, once its verdict is stored (bounded wait).
  std::optional<Flagged> FlaggedRun(const std::string& runId) const {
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

  nlohmann::json Board(const std::string& query = "") const {
    auto got = Get("/leaderboard.json" + query);
    if (!got || got->status != 200) {
      ADD_FAILURE() << "no board at /leaderboard.json" << query;
      return nlohmann::json::object();
    }
    auto board = nlohmann::json::parse(got->body, nullptr, false);
    EXPECT_FALSE(board.is_discarded()) << got->body;
    return board;
  }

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
};

TEST_P(ReplayChecks, AnHonestRunIsVerifiedAndShowsOnTheBoard) {
  StartTheServer();
  for (const auto& [platform, user] :
       {std::pair{"desktop", "UTest"}, std::pair{"android", "AndroidPlayer"}}) {
    SCOPED_TRACE(platform);
    Recording run;
    PlayOneRun(port_, run, platform);
    if (HasFatalFailure()) return;
    ASSERT_EQ(run.replay.header.userId, user);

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
    EXPECT_EQ((*checked)["verified"], true);

    auto page = Get("/leaderboard");
    ASSERT_TRUE(page);
    ASSERT_EQ(page->status, 200);
    const std::string mark = "<td class=\"name\">" + std::string(user) + "</td><td class=\"num\">" +
                             std::to_string(run.score) + "<span class=\"checked\"";
    EXPECT_NE(page->body.find(mark), std::string::npos) << "the page does not mark the score: " << page->body;
  }
  const std::vector<Flagged> flagged = FlaggedRuns();
  EXPECT_TRUE(flagged.empty()) << Listed(flagged);
}

TEST_P(ReplayChecks, ARaisedScoreIsFlaggedAndKeptOffTheBoard) {
  Recording run;
  RecordElsewhere(run);
  if (HasFatalFailure()) return;
  StartTheServer();
  const std::string user = run.replay.header.userId;
  ASSERT_EQ(user, "UTest");

  // An earlier run of the player's, sent without a replay: what the board falls back to.
  const int earlier = run.score / 2;
  StoreRun(user, earlier, FreshRunId());

  // The replay's own user, claiming more than it scores.
  const int raised = run.score + 5000;
  const std::string raisedRun = FreshRunId();
  StoreRun(user, raised, raisedRun);
  auto sent = SendReplay(user, raisedRun, run.bytes);
  ASSERT_TRUE(sent);
  ASSERT_EQ(sent->status, 200) << sent->body;
  const std::optional<Flagged> flagged = FlaggedRun(raisedRun);
  ASSERT_TRUE(flagged) << "no verdict for the raised run";
  EXPECT_EQ(flagged->user, user);
  EXPECT_EQ(flagged->score, std::to_string(raised));
  EXPECT_EQ(flagged->state, "mismatch");
  EXPECT_EQ(flagged->reason,
            "replay scores " + std::to_string(run.score) + ", run stored " + std::to_string(raised));

  // Another user sending the same replay with its true score.
  const std::string otherRun = FreshRunId();
  StoreRun("Copier", run.score, otherRun);
  sent = SendReplay("Copier", otherRun, run.bytes);
  ASSERT_TRUE(sent);
  ASSERT_EQ(sent->status, 200) << sent->body;
  const std::optional<Flagged> copied = FlaggedRun(otherRun);
  ASSERT_TRUE(copied) << "no verdict for the copied replay";
  EXPECT_EQ(copied->user, "Copier");
  EXPECT_EQ(copied->state, "mismatch");
  EXPECT_NE(copied->reason.find("names another user"), std::string::npos) << copied->reason;

  for (const char* who : {"UTest", "Copier"}) {
    EXPECT_FALSE(RowOf(Board("?verified=1"), who)) << who << " is on the checked board";
  }
  EXPECT_FALSE(RowOf(Board(), "Copier")) << "the copied run is on the board: " << Board().dump();
  const std::optional<nlohmann::json> fallen = RowOf(Board(), user);
  ASSERT_TRUE(fallen) << "the earlier run left the board with the raised one: " << Board().dump();
  EXPECT_EQ((*fallen)["score"], earlier) << "the raised score is on the board";
  EXPECT_EQ((*fallen)["verified"], false);
  const nlohmann::json mine = Board("?user=UTest");
  EXPECT_EQ(mine["mine"]["score"], earlier) << mine.dump();

  // The same replay with its true score, under a RunId of its own, is checked and counts.
  const std::string honestRun = FreshRunId();
  StoreRun(user, run.score, honestRun);
  sent = SendReplay(user, honestRun, run.bytes);
  ASSERT_TRUE(sent);
  ASSERT_EQ(sent->status, 200) << sent->body;
  std::optional<nlohmann::json> checked;
  EXPECT_TRUE(WaitUntil(
      [&] {
        checked = RowOf(Board("?verified=1"), user);
        return checked.has_value();
      },
      45s))
      << "the true score was never verified" << Listed(FlaggedRuns());
  if (checked) {
    EXPECT_EQ((*checked)["score"], run.score);
  }
  const std::optional<nlohmann::json> best = RowOf(Board(), user);
  ASSERT_TRUE(best);
  EXPECT_EQ((*best)["score"], run.score) << "the raised score came back";
  EXPECT_EQ((*best)["verified"], true);
  EXPECT_EQ(FlaggedRuns().size(), 2u) << Listed(FlaggedRuns());

  // The raised score sent again under the checked run's own RunId is that run already.
  auto again = Post("ScoreUpdate.php", {{"GameCode", "1"},
                                        {"UserId", user},
                                        {"GameScore", std::to_string(raised)},
                                        {"GameWave", "99"},
                                        {"RunId", honestRun}});
  ASSERT_TRUE(again);
  EXPECT_EQ(again->status, 200);
  EXPECT_EQ(again->body, "0");
  const std::optional<nlohmann::json> still = RowOf(Board(), user);
  ASSERT_TRUE(still);
  EXPECT_EQ((*still)["score"], run.score) << "the checked run's score was raised";
  EXPECT_EQ((*still)["verified"], true);
}

TEST_P(ReplayChecks, AReplayLeftUncheckedIsCheckedAfterARestart) {
  Recording run;
  RecordElsewhere(run);
  if (HasFatalFailure()) return;
  // A checker that cannot be started leaves the replay unchecked: on the board, not marked.
  StartTheServer({"--checker", (dir_ / "no-such-checker").string()});
  const std::string user = run.replay.header.userId;
  const std::string runId = FreshRunId();
  StoreRun(user, run.score, runId);
  auto sent = SendReplay(user, runId, run.bytes);
  ASSERT_TRUE(sent);
  ASSERT_EQ(sent->status, 200) << sent->body;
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
  std::function<std::string(const Recording&)> make;  // the file from a real recording
  int status;                                         // what ReplayUpload.php answers
  const char* reason;                                 // part of the verdict's reason, when stored
};

std::string Patched(std::string bytes, size_t at, char to) {
  bytes[at] = to;
  return bytes;
}

// The recording with its header claiming `seconds` of play: the frame count and length
// are found in the inflated payload as the writer put them, and the length replaced.
std::string ClaimingSeconds(const Recording& r, double seconds) {
  double played = 0;
  for (const auto& f : r.replay.frames) played += f.dt;
  replay::ByteWriter was, claimed;
  was.Var(r.replay.frames.size());
  was.Double(played);
  claimed.Var(r.replay.frames.size());
  claimed.Double(seconds);
  auto payload = Decompress(std::string_view(r.bytes).substr(8), replay::kMaxPayloadBytes);
  if (!payload) return {};
  const size_t at = payload->find(was.Bytes());
  if (at == std::string::npos) return {};
  payload->replace(at, was.Bytes().size(), claimed.Bytes());
  return r.bytes.substr(0, 8) + Compress(*payload);
}

const BadCase kBadCases[] = {
    {"not a replay at all", [](const Recording&) { return std::string("just some text, not a replay"); }, 200,
     "not a replay file"},
    {"cut in the head", [](const Recording& r) { return r.bytes.substr(0, 6); }, 200, "not a replay file"},
    {"truncated", [](const Recording& r) { return r.bytes.substr(0, r.bytes.size() / 2); }, 200, "cut short"},
    {"corrupted",
     [](const Recording& r) {
       const size_t at = r.bytes.size() / 2;
       return Patched(r.bytes, at, static_cast<char>(r.bytes[at] ^ 0x5A));
     },
     200, "corrupted"},
    {"over 1 MiB compressed", [](const Recording& r) { return r.bytes + std::string(1 << 20, '\0'); }, 413,
     nullptr},
    {"a claimed length over two hours", [](const Recording& r) { return ClaimingSeconds(r, 3 * 60 * 60); },
     200, "too long: it claims"},
    {"frames lasting over two hours",
     [](const Recording& r) {
       replay::Replay longer = r.replay;
       longer.frames.assign(7300, longer.frames.front());
       for (auto& f : longer.frames) f.dt = 1.0;
       longer.header.fixedFrameTime = 0;
       return replay::Write(longer);
     },
     200, "too long"},
    {"a future format version", [](const Recording& r) { return Patched(r.bytes, 4, 2); }, 200, "newer game"},
    {"tables other than the ones it names",
     [](const Recording& r) {
       replay::Replay other = r.replay;
       other.header.tables.enemies[0].eHealth += 1;
       return replay::Write(other);
     },
     200, "tables mismatch"},
    {"tables other than the server's",
     [](const Recording& r) {
       replay::Replay other = r.replay;
       other.header.tables.enemies[0].eHealth += 1;
       other.header.tablesDigest = replay::TablesDigest(other.header.tables);
       return replay::Write(other);
     },
     200, "tables mismatch: recorded with tables"},
};

TEST_P(ReplayChecks, EachBadReplayIsRefusedOrUnreadableWithItsReasonAndTheServerKeepsAnswering) {
  Recording run;
  RecordElsewhere(run);
  if (HasFatalFailure()) return;
  StartTheServer();

  std::vector<std::pair<const BadCase*, std::string>> stored;  // with the RunId
  int player = 0;
  for (const BadCase& c : kBadCases) {
    SCOPED_TRACE(c.name);
    const std::string user = "Bad" + std::to_string(++player);
    const std::string runId = FreshRunId();
    StoreRun(user, run.score, runId);
    auto sent = SendReplay(user, runId, c.make(run));
    ASSERT_TRUE(sent) << "no answer";
    EXPECT_EQ(sent->status, c.status) << sent->body;
    if (c.reason != nullptr) stored.emplace_back(&c, runId);
  }
  for (const auto& [c, runId] : stored) {
    SCOPED_TRACE(c->name);
    const std::optional<Flagged> flagged = FlaggedRun(runId);
    ASSERT_TRUE(flagged) << "no verdict";
    EXPECT_EQ(flagged->state, "unreadable");
    EXPECT_NE(flagged->reason.find(c->reason), std::string::npos) << flagged->reason;
  }
  const std::vector<Flagged> all = FlaggedRuns();
  EXPECT_EQ(all.size(), stored.size()) << "the oversized replay was stored:" << Listed(all);

  // Still answering, and the honest replay is still checked.
  const std::string honestRun = FreshRunId();
  StoreRun(run.replay.header.userId, run.score, honestRun);
  auto sent = SendReplay(run.replay.header.userId, honestRun, run.bytes);
  ASSERT_TRUE(sent);
  ASSERT_EQ(sent->status, 200);
  std::optional<nlohmann::json> row;
  EXPECT_TRUE(WaitUntil(
      [&] {
        row = RowOf(Board("?verified=1"), run.replay.header.userId);
        return row.has_value();
      },
      45s))
      << "the honest replay was never verified after the bad ones";
  for (const Flagged& f : all)
    EXPECT_FALSE(RowOf(Board(), f.user)) << f.user << "'s flagged run is on the board";
}

INSTANTIATE_TEST_SUITE_P(Stores, ReplayChecks, ::testing::Values(StoreKind::Sqlite, StoreKind::Postgres),
                         server::test::store_name);

}  // namespace
}  // namespace ak
