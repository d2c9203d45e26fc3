// Several processes on one PostgreSQL check each replay once: a replay is claimed by one of
// them at a time, its claim renewed while it is checked and taken over once it lapses. First
// the store's claims, then two real server processes, one of them killed mid-way.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <fstream>
#include <limits>
#include <map>
#include <mutex>
#include <set>
#include <sstream>
#include <thread>

#include "protocol/base64.h"
#include "protocol/protocol.h"
#include "protocol/replay_head.h"
#include "support.hpp"

namespace ak::server::test {
namespace {

using namespace std::chrono_literals;
constexpr std::int64_t kAnyTime = std::numeric_limits<std::int64_t>::max();

std::int64_t now_ms() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(
             std::chrono::system_clock::now().time_since_epoch())
      .count();
}

ReplayClaim claim_of(const std::string& holder, std::chrono::milliseconds lasting) {
  return {holder, now_ms() + lasting.count()};
}

std::vector<std::int64_t> runs_of(const std::vector<PendingReplay>& replays) {
  std::vector<std::int64_t> runs;
  for (const auto& r : replays) runs.push_back(r.run);
  return runs;
}

class StoreClaims : public testing::Test {
 protected:
  void SetUp() override {
    AK_REQUIRE_STORE(fresh_);
    a_ = fresh_.open();
    b_ = fresh_.open();
    ASSERT_TRUE(a_ && b_);
  }
  // `count` replays of the user, each of a run of its own; returns their runs in order.
  std::vector<std::int64_t> upload(const std::string& user, int count) {
    std::vector<std::int64_t> runs;
    if (!a_->register_user(user).ok()) return runs;
    for (int i = 0; i < count; ++i) {
      const std::string run_id = user + "-" + std::to_string(i);
      if (!a_->record_run(user, 10 + i, 1, run_id).ok()) return runs;
      auto kept = a_->keep_replay(user, run_id, "replay of " + run_id);
      if (!kept.ok() || kept->outcome != ReplayOutcome::Stored) return runs;
      runs.push_back(kept->replay.run);
    }
    return runs;
  }

  FreshStore fresh_{StoreKind::Postgres};
  std::unique_ptr<Store> a_;  // two processes, each with its own connections
  std::unique_ptr<Store> b_;
};

TEST_F(StoreClaims, EachClaimantGetsTheNextTurnsAndNeverAnothersLiveClaim) {
  const auto ann = upload("ann", 4);
  const auto bob = upload("bob", 2);
  ASSERT_EQ(ann.size() + bob.size(), 6u);
  const auto long_lease = 60s;
  // Users take turns across the claimants as within one: ann's oldest, bob's, then the next.
  auto first = a_->claim_replays({}, kAnyTime, 3, claim_of("a", long_lease));
  ASSERT_TRUE(first.ok());
  EXPECT_EQ(runs_of(*first), (std::vector<std::int64_t>{ann[0], bob[0], ann[1]}));
  auto second = b_->claim_replays({}, kAnyTime, 10, claim_of("b", long_lease));
  ASSERT_TRUE(second.ok());
  EXPECT_EQ(runs_of(*second), (std::vector<std::int64_t>{bob[1], ann[2], ann[3]}));
  EXPECT_EQ(second->front().user_id, "bob");
  EXPECT_EQ(second->front().bytes, "replay of bob-1");
  EXPECT_TRUE(b_->claim_replays({}, kAnyTime, 10, claim_of("c", long_lease))->empty());

  // One at a time: another's live claim is refused, one's own is granted again.
  EXPECT_FALSE(*b_->claim_replay(ann[0], claim_of("b", long_lease)));
  EXPECT_TRUE(*a_->claim_replay(ann[0], claim_of("a", long_lease)));
  // A replay with its verdict is nobody's to claim.
  ASSERT_TRUE(*a_->set_verdict(ann[0], ReplayState::Unreadable, "junk"));
  EXPECT_FALSE(*a_->claim_replay(ann[0], claim_of("a", long_lease)));
  // Released (a lapse now), the rest of a's are b's.
  ASSERT_TRUE(a_->renew_claims({bob[0], ann[1]}, {"a", 0}).ok());
  EXPECT_EQ(runs_of(*b_->claim_replays({}, kAnyTime, 10, claim_of("c", long_lease))),
            (std::vector<std::int64_t>{ann[1], bob[0]}));
}

TEST_F(StoreClaims, AClaimLapsesUnlessRenewedAndIsThenTakenOver) {
  const auto runs = upload("cat", 2);
  ASSERT_EQ(runs.size(), 2u);
  const auto short_lease = 600ms;
  ASSERT_EQ(a_->claim_replays({}, kAnyTime, 10, claim_of("a", short_lease))->size(), 2u);
  EXPECT_TRUE(b_->claim_replays({}, kAnyTime, 10, claim_of("b", 60s))->empty());
  // a renews its first claim only, as a process renews what its checker holds.
  for (int i = 0; i < 4; ++i) {
    std::this_thread::sleep_for(short_lease / 3);
    ASSERT_TRUE(a_->renew_claims({runs[0]}, claim_of("a", short_lease)).ok());
  }
  // The second lapsed, as if a had been killed while it waited: b takes it over, a's renewal
  // of it changes nothing now.
  EXPECT_EQ(runs_of(*b_->claim_replays({}, kAnyTime, 10, claim_of("b", 60s))),
            (std::vector<std::int64_t>{runs[1]}));
  ASSERT_TRUE(a_->renew_claims({runs[1]}, claim_of("a", short_lease)).ok());
  EXPECT_FALSE(*a_->claim_replay(runs[1], claim_of("a", short_lease)));
}

TEST_F(StoreClaims, ClaimantsAtOnceShareTheReplaysWithoutOverlap) {
  std::set<std::int64_t> all;
  for (int u = 0; u < 8; ++u)
    for (auto run : upload("u" + std::to_string(u), 12)) all.insert(run);
  ASSERT_EQ(all.size(), 96u);
  std::vector<std::unique_ptr<Store>> stores;
  for (int i = 0; i < 4; ++i) stores.push_back(fresh_.open());
  std::mutex mutex;
  std::multiset<std::int64_t> claimed;
  std::atomic<int> errors{0};
  std::vector<std::thread> claimants;
  for (int i = 0; i < 4; ++i) {
    claimants.emplace_back([&, i] {
      const std::string holder = "h" + std::to_string(i);
      WaitingCursor after;
      for (;;) {
        auto batch = stores[i]->claim_replays(after, kAnyTime, 5, claim_of(holder, 60s));
        if (!batch.ok()) {
          ++errors;
          return;
        }
        if (batch->empty()) return;
        after = {batch->back().turn, batch->back().run};
        std::lock_guard lock(mutex);
        for (const auto& r : *batch) claimed.insert(r.run);
      }
    });
  }
  for (auto& t : claimants) t.join();
  EXPECT_EQ(errors, 0);
  EXPECT_EQ(claimed.size(), std::set<std::int64_t>(claimed.begin(), claimed.end()).size()) << "claimed twice";
  // A round that met only others' fresh claims may end early: the next one takes the rest.
  auto rest = a_->claim_replays({}, kAnyTime, 1000, claim_of("late", 60s));
  ASSERT_TRUE(rest.ok());
  for (const auto& r : *rest) claimed.insert(r.run);
  EXPECT_EQ(std::set<std::int64_t>(claimed.begin(), claimed.end()), all);
  EXPECT_EQ(claimed.size(), all.size());
}

// Two real servers on one PostgreSQL. The checker stands in for the real one: it notes which
// server started it for which replay, takes a while, and finds the replay unreadable.
class TwoProcesses : public testing::Test {
 protected:
  static constexpr int kWorkers = 2;

  // The checker may write no file (its file size limit is 0): it tells a pipe, read here.
  void SetUp() override {
    ASSERT_EQ(::mkfifo(fifo_path().c_str(), 0600), 0);
    fifo_ = ::open(fifo_path().c_str(), O_RDWR | O_CLOEXEC | O_NONBLOCK);
    ASSERT_GE(fifo_, 0);
    reader_ = std::thread([this] {
      char buffer[4096];
      while (!done_) {
        pollfd p{fifo_, POLLIN, 0};
        if (::poll(&p, 1, 50) <= 0) continue;
        const ssize_t n = ::read(fifo_, buffer, sizeof buffer);
        if (n <= 0) continue;
        std::lock_guard lock(mutex_);
        log_.append(buffer, static_cast<std::size_t>(n));
      }
    });
  }
  void TearDown() override {
    done_ = true;
    if (reader_.joinable()) reader_.join();
    if (fifo_ >= 0) ::close(fifo_);
  }

  std::string write_checker() {
    const auto path = dir_.path() / "checker";
    std::ofstream out(path);
    out << "#!/bin/sh\nm=$(grep -aoE 'mark[0-9]+x' | head -n 1)\necho \"$PPID $m\" > " << fifo_path().string()
        << "\nsleep 0.5\necho 'unreadable stand-in'\n";
    out.close();
    ::chmod(path.c_str(), 0755);
    return path.string();
  }
  std::filesystem::path fifo_path() const { return dir_.path() / "checks"; }
  std::string log() {
    std::lock_guard lock(mutex_);
    return log_;
  }
  std::vector<std::string> args(const std::string& store, const std::string& checker) const {
    return {"--listen",
            "127.0.0.1:0",
            "--store",
            store,
            "--tables",
            AK_TEST_TABLES,
            "--rate-per-address",
            "0",
            "--rate-per-user",
            "0",
            "--checker",
            checker,
            "--check-workers",
            std::to_string(kWorkers),
            "--check-claim-seconds",
            "2",
            "--check-waiting-per-user",
            "1000",
            "--check-queue",
            "1000"};
  }
  // Replay mark -> the pids of the servers that checked it, once per check.
  std::map<std::string, std::multiset<pid_t>> checks() {
    std::map<std::string, std::multiset<pid_t>> out;
    std::istringstream in(log());
    pid_t pid = 0;
    std::string mark;
    while (in >> pid >> mark) out[mark].insert(pid);
    return out;
  }

  TempDir dir_;
  int fifo_ = -1;
  std::atomic<bool> done_{false};
  std::mutex mutex_;
  std::string log_;
  std::thread reader_;
};

struct Client {
  httplib::Result post(int port, const std::string& path, const std::string& body) const {
    httplib::Client c("127.0.0.1", port);
    c.set_read_timeout(20, 0);
    httplib::Headers headers;
    if (!key.empty()) headers.emplace(std::string(protocol::kAccountKeyHeader), key);
    return c.Post(path, headers, body, "application/x-www-form-urlencoded");
  }
  std::string user;
  std::string key;
};

bool answered_yes(const httplib::Result& r) {
  return r && r->status == 200 && r->body == protocol::kYes;
}

TEST_F(TwoProcesses, EachReplayIsCheckedOnceAndAKilledProcesssClaimsAreTakenOver) {
  FreshStore fresh(StoreKind::Postgres);
  AK_REQUIRE_STORE(fresh);
  const std::string checker = write_checker();
  ServerProcess a(args(fresh.location(), checker));
  ServerProcess b(args(fresh.location(), checker));
  const std::vector<int> both = {a.port(), b.port()};

  std::vector<Client> players;
  for (int u = 0; u < 6; ++u) {
    Client c{"p" + std::to_string(u), ""};
    auto login = c.post(both[u % 2], "/LoginCheck.php", form({{"GameCode", "1"}, {"UserId", c.user}}));
    ASSERT_TRUE(answered_yes(login));
    c.key = login->get_header_value(std::string(protocol::kAccountKeyHeader));
    ASSERT_FALSE(c.key.empty());
    players.push_back(c);
  }
  struct Sent {
    std::string user;
    std::string run_id;
    std::string mark;
    bool score_acked = false;
    bool replay_acked = false;
  };
  std::vector<Sent> sent;
  int marks = 0;
  // Each of the player's runs to every port at once: its score, then its replay.
  auto play = [&](const Client& c, const std::vector<int>& ports) {
    auto dealt =
        c.post(ports.front(), "/RunStart.php",
               form({{"GameCode", "1"}, {"UserId", c.user}, {"Platform", "desktop"}, {"Character", "0"}}));
    ASSERT_TRUE(dealt && dealt->status == 200);
    Sent s{c.user, dealt->body, "mark" + std::to_string(marks++) + "x"};
    const std::string score = form({{"GameCode", "1"},
                                    {"UserId", c.user},
                                    {"GameScore", "500"},
                                    {"GameWave", "3"},
                                    {"RunId", s.run_id}});
    const std::string replay =
        protocol::WriteReplayHead(protocol::kReplayHeadVersion, 0, s.run_id) + "frames " + s.mark + " end";
    const std::string upload = form({{"GameCode", "1"},
                                     {"UserId", c.user},
                                     {"RunId", s.run_id},
                                     {"Replay", protocol::Base64Encode(replay)}});
    for (const auto& [path, body, acked] : {std::tuple{"/ScoreUpdate.php", score, &s.score_acked},
                                            std::tuple{"/ReplayUpload.php", upload, &s.replay_acked}}) {
      std::vector<std::thread> senders;
      std::atomic<bool> yes{false};
      for (int port : ports)
        senders.emplace_back([&, port] {
          if (answered_yes(c.post(port, path, body))) yes = true;
        });
      for (auto& t : senders) t.join();
      *acked = yes;
    }
    sent.push_back(s);
  };
  for (int round = 0; round < 3; ++round)
    for (const auto& p : players) play(p, both);
  // Replays for the first process alone, so that it dies holding claims on replays that wait
  // in its queue or are being checked.
  const std::size_t a_alone = sent.size();
  for (const auto& p : players) play(p, {a.port()});
  a.signal(SIGKILL);
  EXPECT_EQ(a.wait().signal, SIGKILL);
  // A third starts meanwhile: its round at start meets what the second holds and what the
  // killed one held, and takes only what is nobody's.
  ServerProcess c(args(fresh.location(), checker));
  for (const auto& p : players) play(p, {b.port(), c.port()});

  // Every acknowledged write is in the store, each RunId once though both processes got it;
  // and every replay gets its verdict, those the killed one held once their claims lapsed.
  auto store = fresh.open();
  ASSERT_TRUE(store);
  const auto until = std::chrono::steady_clock::now() + 60s;
  while (std::chrono::steady_clock::now() < until && !store->unchecked_replays({}, kAnyTime, 1)->empty())
    std::this_thread::sleep_for(100ms);
  EXPECT_TRUE(store->unchecked_replays({}, kAnyTime, 1)->empty());
  std::map<std::string, std::int64_t> runs;
  for (const auto& s : sent) {
    SCOPED_TRACE(s.user + " " + s.mark);
    EXPECT_TRUE(s.score_acked);
    EXPECT_TRUE(s.replay_acked);
    auto state = store->replay_state(s.user, s.run_id);
    ASSERT_TRUE(state.ok() && state->has_value());
    EXPECT_EQ(**state, ReplayState::Unreadable);
    ++runs[s.user];
  }
  for (const auto& [user, count] : runs) EXPECT_EQ(*store->run_count(user), count) << user;

  const auto checked = checks();
  int checked_twice = 0;
  int taken_over = 0;  // of the replays only the killed process got
  std::size_t by_a = 0;
  for (std::size_t i = 0; i < sent.size(); ++i) {
    const Sent& s = sent[i];
    SCOPED_TRACE(s.mark);
    auto it = checked.find(s.mark);
    ASSERT_NE(it, checked.end()) << "never checked; checks:\n" << log();
    const auto& by = it->second;
    for (pid_t pid : {a.pid(), b.pid(), c.pid()}) EXPECT_LE(by.count(pid), 1u) << pid;
    EXPECT_EQ(by.size(), by.count(a.pid()) + by.count(b.pid()) + by.count(c.pid()));
    EXPECT_LE(by.size(), 2u);
    // Twice only when the killed one had begun it.
    if (by.size() == 2) {
      EXPECT_EQ(by.count(a.pid()), 1u);
    }
    checked_twice += by.size() == 2;
    by_a += by.count(a.pid());
    if (i >= a_alone && i < a_alone + players.size() && by.count(a.pid()) + 1 == by.size()) ++taken_over;
  }
  // Only a check under way at the kill is done again: one a worker.
  EXPECT_LE(checked_twice, kWorkers);
  EXPECT_GT(by_a, 0u) << "the first process checked some before it was killed";
  EXPECT_GT(taken_over, 0) << "another took over what the killed one held";
  std::printf("checks: %zu by the killed process, %d of its held replays taken over, %d checked twice\n",
              by_a, taken_over, checked_twice);
}

}  // namespace
}  // namespace ak::server::test
