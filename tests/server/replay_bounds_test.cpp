// What one user's replays may cost, on both stores: a bound on those waiting for a check
// (429 with Retry-After past it), a byte quota (413), and the bytes of flagged replays dropped
// once their grace has passed, by the server or the admin's `runs prune`. And the stop of a
// real server with a full check queue, within the stop time of the shipped systemd unit.
#include <signal.h>

#include <chrono>
#include <condition_variable>
#include <deque>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <regex>
#include <sstream>
#include <thread>

#include <map>
#include "protocol/base64.h"
#include "protocol/replay_head.h"
#include "protocol/run_ticket.h"
#include "replay_retention.hpp"
#include "replay_verdicts.hpp"
#include "run_tickets.hpp"

#include "protocol/protocol.h"
#include "support.hpp"

namespace ak::server::test {
namespace {

using namespace std::chrono_literals;
using Outcome = ReplayCheck::Outcome;

// Holds every check until the test answers it, so replays stay waiting as long as it likes.
class HeldChecker final : public ReplayChecker {
 public:
  void check(std::string user, std::string replay, std::function<void(ReplayCheck)> done) override {
    std::lock_guard lock(mutex_);
    held_.push_back({std::move(user), std::move(replay), std::move(done)});
  }
  void drain() override {
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [&] { return held_.empty(); });
  }
  void stop() override {
    answer_all([](const std::string&, const std::string&) {
      return ReplayCheck{Outcome::NotChecked, "", false, 0, 0, "shutting down", "", ""};
    });
  }
  // Answers every check held so far.
  void answer_all(const std::function<ReplayCheck(const std::string& user, const std::string& replay)>& how) {
    std::deque<Held> held;
    {
      std::lock_guard lock(mutex_);
      held.swap(held_);
    }
    // Answered as the checker would for the replay's own file: `how` sees the body after the
    // head, and a played one carries the head's ticket and its body as its frames.
    for (Held& h : held) {
      auto head = protocol::ReadReplayHead(h.replay);
      std::string body = head ? h.replay.substr(head->size) : h.replay;
      ReplayCheck check = how(h.user, body);
      if (check.outcome == Outcome::Played && head) {
        if (check.ticket.empty()) check.ticket = head->ticket;
        if (check.frames_digest.empty()) check.frames_digest = body;
      }
      h.done(std::move(check));
    }
    changed_.notify_all();
  }
  std::size_t held() {
    std::lock_guard lock(mutex_);
    return held_.size();
  }

 private:
  struct Held {
    std::string user;
    std::string replay;
    std::function<void(ReplayCheck)> done;
  };
  std::mutex mutex_;
  std::condition_variable changed_;
  std::deque<Held> held_;
};

std::int64_t now_ms() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(
             std::chrono::system_clock::now().time_since_epoch())
      .count();
}

// Bytes of a replay's head with a ticket in it, which every stored replay carries.
constexpr std::int64_t kHead = 17 + protocol::kRunTicketLength;

// A replay file the server takes: the head with its run's ticket, then `body`.
std::string sealed(const std::string& ticket, const std::string& body) {
  return protocol::WriteReplayHead(protocol::kReplayHeadVersion, 0, ticket) + body;
}

class ReplayBoundsTest : public testing::TestWithParam<StoreKind> {
 protected:
  void SetUp() override {
    fresh_ = std::make_unique<FreshStore>(GetParam());
    AK_REQUIRE_STORE(*fresh_);
    store_ = fresh_->open();
    ASSERT_TRUE(store_);
    auto tickets = RunTickets::open(*store_, "");
    ASSERT_TRUE(tickets.ok()) << tickets.error().message;
    tickets_.emplace(std::move(*tickets));
  }
  void TearDown() override {
    checker_.stop();
    server_.reset();
    store_.reset();
    fresh_.reset();
  }
  void start(const ServerConfig& config) {
    server_ = std::make_unique<TestServer>(*store_, config, &checker_);
    for (const auto& [user, key] : keys_) server_->keep_key(user, key);
  }

  // The RunId of the run named `name`: the ticket dealt for it.
  std::string run_id(const std::string& name) { return dealt_[name]; }
  // A player with an account key, as after a login, and a run stored under a ticket dealt now.
  void run(const std::string& user, const std::string& name, std::int64_t score = 100) {
    dealt_[name] = tickets_->deal(user, now_ms()).value();
    ASSERT_TRUE(store_->register_user(user).ok());
    if (!keys_.count(user)) keys_[user] = give_key(*store_, user);
    if (server_) server_->keep_key(user, keys_[user]);
    auto stored = store_->record_run(user, score, 99, run_id(name));
    ASSERT_TRUE(stored.ok());
    ASSERT_EQ(*stored, RunOutcome::Stored);
  }
  httplib::Result upload(const std::string& user, const std::string& name, const std::string& replay) {
    return server_->post("/ReplayUpload.php",
                         form({{"GameCode", "1"},
                               {"UserId", user},
                               {"RunId", run_id(name)},
                               {"Replay", protocol::Base64Encode(sealed(run_id(name), replay))}}));
  }
  // The status of a fresh run's upload.
  int send(const std::string& user, const std::string& name, const std::string& replay) {
    run(user, name);
    auto res = upload(user, name, replay);
    return res ? res->status : -1;
  }

  HeldChecker checker_;  // outlives the server
  std::unique_ptr<FreshStore> fresh_;
  std::unique_ptr<Store> store_;
  std::unique_ptr<TestServer> server_;
  std::map<std::string, std::string> keys_;   // user: account key
  std::optional<RunTickets> tickets_;         // the server's, from the same store
  std::map<std::string, std::string> dealt_;  // run name: its ticket
};

TEST_P(ReplayBoundsTest, PastItsWaitingBoundAUserIsAnswered429AndOthersAreNot) {
  ServerConfig config = test_config();
  config.checking.per_user_waiting = 2;
  config.checking.recheck_seconds = 30;
  start(config);
  EXPECT_EQ(send("ann", "a1", "a1"), 200);
  EXPECT_EQ(send("ann", "a2", "a2"), 200);
  run("ann", "a3");
  auto busy = upload("ann", "a3", "a3");
  ASSERT_TRUE(busy);
  EXPECT_EQ(busy->status, 429);
  EXPECT_EQ(busy->get_header_value("Retry-After"), "30");
  EXPECT_EQ(busy->body, "2 replays of this user are waiting to be checked");
  EXPECT_EQ(store_->replay_state("ann", run_id("a3"))->has_value(), false) << "nothing is kept";
  auto repeat = upload("ann", "a1", "a1");
  ASSERT_TRUE(repeat);
  EXPECT_EQ(repeat->body, "0") << "a repeat is answered as before";
  EXPECT_EQ(send("bob", "b1", "b1"), 200) << "another user is not held up";

  // Checked (one of them to a version without a checker, which no longer waits): room again.
  checker_.answer_all([](const std::string& user, const std::string& replay) {
    if (replay == "a1")
      return ReplayCheck{Outcome::NoChecker, "", false, 0, 0, "no checker for game version 0.0.1", "", ""};
    return ReplayCheck{Outcome::Played, user, true, 99, 100, "", "", ""};
  });
  server_->service().settle_replays();
  EXPECT_EQ(*store_->replay_state("ann", run_id("a1")), ReplayState::Unchecked);
  EXPECT_EQ(*store_->replay_state("ann", run_id("a2")), ReplayState::Verified);
  auto taken = upload("ann", "a3", "a3");
  ASSERT_TRUE(taken);
  EXPECT_EQ(taken->status, 200) << taken->body;
  EXPECT_EQ(send("ann", "a4", "a4"), 200);
  EXPECT_EQ(send("ann", "a5", "a5"), 429) << "the set-aside replay is not counted, the new ones are";
}

TEST_P(ReplayBoundsTest, FlaggedReplaysLoseTheirBytesAfterTheGraceAndTheQuotaCountsWhatIsKept) {
  ServerConfig config = test_config();
  config.retention.user_quota_bytes = 100 + 2 * kHead;
  start(config);
  const std::string junk(60, 'j');
  const std::string honest(30, 'h');
  EXPECT_EQ(send("ann", "junk", junk), 200);
  EXPECT_EQ(send("ann", "honest", honest), 200);
  run("ann", "more");
  auto full = upload("ann", "more", std::string(20, 'm'));
  ASSERT_TRUE(full);
  EXPECT_EQ(full->status, 413);
  EXPECT_EQ(full->body,
            "the replays of this user fill their quota of " + std::to_string(100 + 2 * kHead) + " bytes");
  EXPECT_EQ(send("bob", "b", std::string(90, 'b')), 200) << "each user has a quota of their own";

  checker_.answer_all([&](const std::string& user, const std::string& replay) {
    if (replay == junk)
      return ReplayCheck{Outcome::Unreadable, "", false, 0, 0, "corrupted: bad value", "", ""};
    return ReplayCheck{Outcome::Played, user, true, 99, 100, "", "", ""};
  });
  server_->service().settle_replays();
  EXPECT_EQ(*store_->replay_bytes("ann"), 90 + 2 * kHead);

  // Within the grace nothing goes; past it only the flagged replay's bytes.
  const auto now = std::chrono::system_clock::now();
  EXPECT_EQ(*prune_replays(*store_, config.retention, now), 0);
  EXPECT_EQ(*store_->replay_bytes("ann"), 90 + 2 * kHead);
  EXPECT_EQ(*prune_replays(*store_, config.retention, now + std::chrono::hours(24 * 8)), 1);
  EXPECT_EQ(*store_->replay_bytes("ann"), 30 + kHead);
  EXPECT_EQ(*prune_replays(*store_, config.retention, now + std::chrono::hours(24 * 8)), 0) << "once";
  EXPECT_EQ(*store_->replay_state("ann", run_id("junk")), ReplayState::Unreadable);
  auto flagged = store_->flagged_runs();
  ASSERT_TRUE(flagged.ok());
  ASSERT_EQ(flagged->size(), 1u);
  EXPECT_EQ((*flagged)[0].reason, "corrupted: bad value") << "the verdict and its reason stay";

  auto taken = upload("ann", "more", std::string(20, 'm'));
  ASSERT_TRUE(taken);
  EXPECT_EQ(taken->status, 200) << "room again: " << taken->body;
}

TEST_P(ReplayBoundsTest, TheAdminPrunesOnDemand) {
  start(test_config());
  EXPECT_EQ(send("ann", "junk", "junk"), 200);
  EXPECT_EQ(send("ann", "honest", "honest"), 200);
  checker_.answer_all([](const std::string& user, const std::string& replay) {
    if (replay == "junk") return ReplayCheck{Outcome::Played, user, true, 99, 5, "", "", ""};  // a mismatch
    return ReplayCheck{Outcome::Played, user, true, 99, 100, "", "", ""};
  });
  server_->service().settle_replays();
  struct Case {
    const char* days;
    const char* out;
  };
  const Case cases[] = {
      {"7", "dropped the bytes of 0 flagged replays\n"},
      {"0", "dropped the bytes of 1 flagged replays\n"},
      {"0", "dropped the bytes of 0 flagged replays\n"},
  };
  for (const Case& c : cases) {
    auto pruned =
        run_server_command({"--store", fresh_->location(), "--flagged-replay-days", c.days, "runs", "prune"});
    EXPECT_EQ(pruned.exit_code, 0) << pruned.err;
    EXPECT_EQ(pruned.out, c.out) << c.days;
  }
  EXPECT_EQ(*store_->replay_bytes("ann"), 6 + kHead) << "the verified replay is kept";
  EXPECT_EQ(*store_->replay_state("ann", run_id("junk")), ReplayState::Mismatch);
}

// Left waiting by a restart, 20 of ann's and 2 of bob's: the round at start takes them user
// by user, a batch at a time, and the turns hold from one batch to the next.
TEST_P(ReplayBoundsTest, ReplaysLeftWaitingAreOfferedUserByUserInTurn) {
  std::vector<std::pair<std::string, std::string>> sent;  // user, replay: in the order of upload
  for (int i = 1; i <= 20; ++i) sent.emplace_back("ann", "a" + std::to_string(i));
  sent.insert(sent.begin() + 5, {"bob", "b1"});
  sent.emplace_back("bob", "b2");
  {
    TestServer plain(*store_);  // without a checker, as serve runs until the pool is plugged in
    for (const auto& [user, replay] : sent) {
      run(user, replay);
      plain.keep_key(user, keys_[user]);
      auto res = plain.post("/ReplayUpload.php",
                            form({{"GameCode", "1"},
                                  {"UserId", user},
                                  {"RunId", run_id(replay)},
                                  {"Replay", protocol::Base64Encode(sealed(run_id(replay), replay))}}));
      ASSERT_TRUE(res);
      ASSERT_EQ(res->status, 200) << res->body;
    }
  }
  std::this_thread::sleep_for(2ms);  // the round takes what was uploaded before its millisecond
  start(test_config());
  server_->service().check_left_over_replays();
  std::string order;
  auto answer_batch = [&](std::size_t size) {
    for (int i = 0; i < 1000 && checker_.held() < size; ++i) std::this_thread::sleep_for(5ms);
    ASSERT_EQ(checker_.held(), size);
    std::this_thread::sleep_for(20ms);
    ASSERT_EQ(checker_.held(), size) << "one batch at a time";
    checker_.answer_all([&](const std::string& user, const std::string& replay) {
      order += (order.empty() ? "" : " ") + replay;
      return ReplayCheck{Outcome::Played, user, true, 99, 100, "", "", ""};
    });
  };
  answer_batch(ReplayVerdicts::kLeftOverBatch);
  answer_batch(sent.size() - ReplayVerdicts::kLeftOverBatch);
  server_->service().settle_replays();
  EXPECT_EQ(order, "a1 b1 a2 b2 a3 a4 a5 a6 a7 a8 a9 a10 a11 a12 a13 a14 a15 a16 a17 a18 a19 a20");
  EXPECT_TRUE(store_->unchecked_replays({}, std::numeric_limits<std::int64_t>::max(), 10)->empty());
}

INSTANTIATE_TEST_SUITE_P(Stores, ReplayBoundsTest, testing::Values(StoreKind::Sqlite, StoreKind::Postgres),
                         store_name);

// The shipped unit's TimeoutStopSec, which systemd waits before it kills the server.
std::chrono::seconds unit_stop_time() {
  std::ifstream unit(std::string(AK_DEPLOY_DIR) + "/agekeeper-server.service");
  std::string line;
  std::smatch m;
  while (std::getline(unit, line))
    if (std::regex_match(line, m, std::regex(R"(TimeoutStopSec=(\d+))")))
      return std::chrono::seconds(std::stoi(m[1]));
  return std::chrono::seconds(0);
}

// Processes whose parent is `parent`.
std::vector<pid_t> children_of(pid_t parent) {
  std::vector<pid_t> out;
  for (const auto& e : std::filesystem::directory_iterator("/proc")) {
    const pid_t pid = static_cast<pid_t>(std::atoi(e.path().filename().c_str()));
    if (pid <= 0) continue;
    std::ifstream stat(e.path() / "stat");
    std::string line;
    std::getline(stat, line);
    // "pid (comm) state ppid ...": the name may hold spaces, so read after its last ')'.
    const auto close = line.rfind(')');
    if (close == std::string::npos) continue;
    std::istringstream rest(line.substr(close + 1));
    char state = 0;
    pid_t ppid = 0;
    rest >> state >> ppid;
    if (ppid == parent) out.push_back(pid);
  }
  return out;
}

bool process_gone(pid_t pid) {
  for (int i = 0; i < 200; ++i) {
    if (::kill(pid, 0) != 0 && errno == ESRCH) return true;
    std::this_thread::sleep_for(10ms);
  }
  return false;
}

// A checker that takes a minute for each replay: the stop cuts the running checks short,
// stores nothing for them, and leaves every replay unchecked for the next start.
TEST(ReplayShutdown, AFullCheckQueueStopsWithinTheUnitsStopTime) {
  const auto stop_time = unit_stop_time();
  ASSERT_GT(stop_time.count(), 0) << "no TimeoutStopSec in the unit";
  TempDir dir;
  const auto checker = dir.path() / "slow-checker";
  std::ofstream(checker) << "#!/bin/sh\nexec sleep 60\n";
  std::filesystem::permissions(checker, std::filesystem::perms::owner_all);
  FreshStore fresh(StoreKind::Sqlite);
  constexpr int kUsers = 5;
  constexpr int kEach = 4;
  std::map<std::string, std::string> keys;
  std::map<std::pair<int, int>, std::string> tickets;  // (user, run): the ticket dealt for it
  {
    auto store = fresh.open();
    ASSERT_TRUE(store);
    // The secret lies beside the store's file, so the server started below deals alike.
    auto dealer = RunTickets::open(*store, "");
    ASSERT_TRUE(dealer.ok()) << dealer.error().message;
    for (int u = 0; u < kUsers; ++u) {
      const std::string user = "u" + std::to_string(u);
      ASSERT_TRUE(store->register_user(user).ok());
      keys[user] = give_key(*store, user);
      for (int i = 0; i < kEach; ++i) {
        tickets[{u, i}] = dealer->deal(user, now_ms()).value();
        ASSERT_TRUE(store->record_run(user, 1, 1, tickets[{u, i}]).ok());
      }
    }
  }
  ServerProcess server({"--listen", "127.0.0.1:0", "--store", fresh.location(), "--tables", AK_TEST_TABLES,
                        "--rate-per-address", "0", "--rate-per-user", "0", "--checker", checker.string(),
                        "--check-workers", "2", "--check-wall-seconds", "120", "--check-waiting-per-user",
                        std::to_string(kEach)});
  httplib::Client c("127.0.0.1", server.port());
  for (int u = 0; u < kUsers; ++u)
    for (int i = 0; i < kEach; ++i) {
      auto res =
          c.Post("/ReplayUpload.php",
                 httplib::Headers{{std::string(protocol::kAccountKeyHeader), keys["u" + std::to_string(u)]}},
                 form({{"GameCode", "1"},
                       {"UserId", "u" + std::to_string(u)},
                       {"RunId", tickets[{u, i}]},
                       {"Replay", protocol::Base64Encode(
                                      sealed(tickets[{u, i}], "replay " + std::to_string(u * kEach + i)))}}),
                 "application/x-www-form-urlencoded");
      ASSERT_TRUE(res);
      ASSERT_EQ(res->status, 200) << res->body;
    }
  std::vector<pid_t> checks;
  for (int i = 0; i < 1000 && checks.size() < 2; ++i) {
    std::this_thread::sleep_for(10ms);
    checks = children_of(server.pid());
  }
  ASSERT_EQ(checks.size(), 2u) << "both workers are checking";

  const auto asked = std::chrono::steady_clock::now();
  server.signal(SIGTERM);
  auto ended = server.wait();
  const auto took = std::chrono::steady_clock::now() - asked;
  EXPECT_EQ(ended.exit_code, 0) << ended.err;
  EXPECT_LT(took, stop_time) << "the unit would kill it";
  for (pid_t p : checks) EXPECT_TRUE(process_gone(p)) << "checker " << p << " is left running";

  auto store = fresh.open();
  ASSERT_TRUE(store);
  auto waiting = store->unchecked_replays({}, std::numeric_limits<std::int64_t>::max(), 100);
  ASSERT_TRUE(waiting.ok());
  EXPECT_EQ(waiting->size(), static_cast<std::size_t>(kUsers * kEach))
      << "every replay waits for the next start";
  EXPECT_TRUE(store->flagged_runs()->empty());
}

}  // namespace
}  // namespace ak::server::test
