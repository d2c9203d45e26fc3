// ReplayUpload.php, the verdicts a checker's outcomes lead to, flagged runs off the board,
// the verified board and the admin's list, on both stores. The checker is a table: the real
// pool of checking processes has tests of its own.
#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <csignal>
#include <deque>
#include <limits>
#include <map>
#include <mutex>
#include <nlohmann/json.hpp>
#include <random>
#include <set>
#include <thread>

#include "protocol/base64.h"
#include "protocol/replay_head.h"
#include "replay_verdicts.hpp"
#include "run_tickets.hpp"
#include "support.hpp"

namespace ak::server::test {
namespace {

using namespace std::chrono_literals;

// The bytes after a replay's head: what the tests name a replay by.
std::string body_of(const std::string& replay) {
  // A replay whose head can't be read, or whose version is below the current one, comes back
  // whole, so even a malformed upload has a key in the checker's tables. Otherwise head->size
  // bytes are cut off: sealed("a", "first") gives back "first".
  auto head = protocol::ReadReplayHead(replay);
  return head && head->version >= protocol::kReplayHeadVersion ? replay.substr(head->size) : replay;
}

// Answers each replay from a table of the bytes after its head, on a thread of its own as the
// pool does, with the head's ticket as the real checker reads it; a replay not in the table is
// Unreadable.
class TableChecker final : public ReplayChecker {
 public:
  // The worker starts inside the constructor and uses the mutex, the queue and the flags at once,
  // so thread_ has to stay the last member: members are built in the order they are declared.
  TableChecker() : thread_([this] { work(); }) {}
  // Setting quit_ doesn't drop what is queued. The worker leaves only when it finds the queue
  // empty, so each waiting job still gets its done call before join returns, and whatever those
  // calls use must still be alive here.
  ~TableChecker() override {
    {
      std::lock_guard lock(mutex_);
      quit_ = true;
    }
    changed_.notify_all();
    thread_.join();
  }

  // The key is the body without its head, as check cuts it. The worker looks the answer up when it
  // takes the job, so an answer may be set or replaced until then: the left-over test gives "r7" a
  // second answer after its upload.
  void answer(const std::string& replay, ReplayCheck check) {
    std::lock_guard lock(mutex_);
    table_[replay] = std::move(check);
  }
  // The first `times` checks of this replay are not taken, as by a pool whose queue is full.
  void refuse(const std::string& replay, int times) {
    // Refusals outrank the table and are used up one per check. With 2 set here, the first two
    // checks end as NotChecked and the third gets the table's answer. All three count in taken().
    std::lock_guard lock(mutex_);
    refusals_[replay] = times;
  }

  // Returns as soon as the job is queued. The callback runs later, on the worker's thread or on
  // the thread that calls stop(). The first argument is ignored: answers depend on the replay's
  // bytes alone.
  void check(std::string, std::string replay, std::function<void(ReplayCheck)> done) override {
    {
      // The ticket has to be read before the next lines cut the replay down to its body, which no
      // longer carries it. An unreadable head gives an empty ticket.
      auto head = protocol::ReadReplayHead(replay);
      std::string ticket = head ? head->ticket : std::string();
      replay = body_of(replay);
      // The frames are the body: the same body under two runs is a copy.
      done = [ticket, frames = replay, done = std::move(done)](ReplayCheck check) {
        if (check.outcome == ReplayCheck::Outcome::Played && check.ticket.empty()) check.ticket = ticket;
        if (check.outcome == ReplayCheck::Outcome::Played && check.frames_digest.empty())
          check.frames_digest = frames;
        done(std::move(check));
      };
      std::lock_guard lock(mutex_);
      // Counted before the move on the next line empties the string that serves as the key. A
      // hand-over counts here whether it is later answered, refused or dropped by stop().
      ++taken_[replay];
      queue_.push_back({std::move(replay), std::move(done)});
      // The job under way has left the queue, so it is added back: three waiting and one running
      // make 4. Taking a job moves it from one term to the other, so the sum can grow only at a
      // push, and this is the one place to sample it.
      most_in_hand_ = std::max(most_in_hand_, queue_.size() + (busy_ ? 1 : 0));
    }
    changed_.notify_all();
  }

  void drain() override {
    // An empty queue isn't enough, as the last job may still be in its callback. If that callback
    // hands in more replays, they are queued before busy_ falls, so the wait goes on through them
    // too.
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [&] { return queue_.empty() && !busy_; });
  }

  // As the pool: what waits is answered not taken; the check under way still ends.
  void stop() override {
    // The waiting jobs are moved out under the lock and answered after it is released. A callback
    // that came back into check() would otherwise block on the mutex its own thread holds.
    std::deque<Job> waiting;
    {
      std::lock_guard lock(mutex_);
      waiting.swap(queue_);
    }
    for (Job& job : waiting)
      job.done(ReplayCheck{ReplayCheck::Outcome::NotChecked, "", false, 0, 0, "shutting down", "", ""});
    // The queue may have just become empty without the worker's doing, so a thread in drain() has
    // to be woken to look again.
    changed_.notify_all();
  }

  // Looks up without inserting, so asking about a replay that was not handed over gives 0 and
  // leaves the map as it was.
  int taken(const std::string& replay) {
    std::lock_guard lock(mutex_);
    auto it = taken_.find(replay);
    return it == taken_.end() ? 0 : it->second;
  }
  // The high mark over the checker's whole life. It is not reset between rounds, so a test that
  // bounds it bounds all it has uploaded so far.
  std::size_t most_in_hand() {
    std::lock_guard lock(mutex_);
    return most_in_hand_;
  }

 private:
  // Here replay is the body without its head, the key of all three maps, and done is the wrapped
  // callback that adds the ticket and digest.
  struct Job {
    std::string replay;
    std::function<void(ReplayCheck)> done;
  };
  // One job at a time, in the order handed in. The mutex is held except while a job sleeps and
  // calls back, so the tables are read without a race against the test's thread.
  void work() {
    std::unique_lock lock(mutex_);
    for (;;) {
      changed_.wait(lock, [&] { return quit_ || !queue_.empty(); });
      // The wait ends on quit_ or on work, so an empty queue here means quit_ is set. With jobs
      // left, the loop goes on and answers them first.
      if (queue_.empty()) return;
      Job job = std::move(queue_.front());
      queue_.pop_front();
      // Set under the same lock as the pop. Were the lock released between the two, drain() could
      // see an empty queue and an idle worker while this job was still to be done.
      busy_ = true;
      auto it = table_.find(job.replay);
      ReplayCheck check =
          it != table_.end()
              ? it->second
              : ReplayCheck{ReplayCheck::Outcome::Unreadable, "", false, 0, 0, "not a replay file", "", ""};
      // Indexing adds a zero entry for a replay without refusals, which then passes. The table's
      // answer found above is overwritten and not lost: the next check of the same replay looks it
      // up afresh.
      if (int& left = refusals_[job.replay]; left > 0) {
        --left;
        check = ReplayCheck{ReplayCheck::Outcome::NotChecked, "", false, 0, 0, "checking queue full", "", ""};
      }
      // Released before the callback, which stores verdicts and may hand in the next replays
      // through check(), and so that uploads can queue up during the sleep.
      lock.unlock();
      std::this_thread::sleep_for(1ms);  // a check takes a while: uploads meanwhile pile up
      job.done(std::move(check));
      lock.lock();
      // Cleared after the callback has returned, so when drain() comes back the results have been
      // passed on and not merely computed.
      busy_ = false;
      changed_.notify_all();
    }
  }

  std::mutex mutex_;
  std::condition_variable changed_;
  std::map<std::string, ReplayCheck> table_;
  std::map<std::string, int> taken_;
  std::map<std::string, int> refusals_;
  std::deque<Job> queue_;
  std::size_t most_in_hand_ = 0;
  bool busy_ = false;
  bool quit_ = false;
  std::thread thread_;
};

// The largest value there is, given as the time bound of unchecked_replays so that no replay is
// left out for having come too late.
constexpr std::int64_t kAnyTime = std::numeric_limits<std::int64_t>::max();

// Ticket and digest stay empty for TableChecker to fill in. The default wave of 7 differs on
// purpose from the 99 that run() stores: a run is verified on its score all the same, and the wave
// shown to watchers is the one given here.
ReplayCheck played(const std::string& user, std::int64_t score, bool ended = true, std::int64_t wave = 7) {
  return {ReplayCheck::Outcome::Played, user, ended, wave, score, "", "", ""};
}

// For the outcomes other than Played, where user, score and wave mean nothing and the reason is
// what a verdict may keep.
ReplayCheck outcome(ReplayCheck::Outcome kind, std::string reason) {
  return {kind, "", false, 0, 0, std::move(reason), "", ""};
}

// Wall clock time and not a steady one, because it is compared with the time a ticket was dealt,
// which the server reads in another object or process.
std::int64_t now_ms() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(
             std::chrono::system_clock::now().time_since_epoch())
      .count();
}

// Each test uploads through a real HTTP server, lets the table checker answer, then reads the
// outcome from the store or the pages. The suite runs once for each kind of store, and each test
// gets a fresh one.
class Replays : public testing::TestWithParam<StoreKind> {
 protected:
  void SetUp() override {
    fresh_ = std::make_unique<FreshStore>(GetParam());
    AK_REQUIRE_STORE(*fresh_);
    store_ = fresh_->open();
    ASSERT_TRUE(store_);
    ServerConfig config = test_config();
    // Small enough for the bound to be tested with a string of 1025 bytes. The head counts towards
    // it, so a body has less room than 1024.
    config.limits.max_replay_bytes = 1024;
    server_ = std::make_unique<TestServer>(*store_, config, &checker_);
    // Opened on the server's own store, so that tickets dealt here, with any age a test wants, are
    // accepted by the server as if it had dealt them.
    auto tickets = RunTickets::open(*store_, "");
    ASSERT_TRUE(tickets.ok()) << tickets.error().message;
    tickets_.emplace(std::move(*tickets));
  }
  // Users go before what they use: the server works on the store, and the store was opened from
  // fresh_. Tests that have already dropped server_ lose nothing by the second reset. The checker,
  // a member declared earlier, outlives all three.
  void TearDown() override {
    server_.reset();
    store_.reset();
    fresh_.reset();
  }

  // A player with an account key, as after a login.
  void player(const std::string& user) {
    // Called once for each run, so a user already registered has to pass. The key is made at the
    // first call and reused, and it stays in keys_ for tests that talk to a service of their own
    // while server_ is null.
    ASSERT_TRUE(store_->register_user(user).ok());
    if (!keys_.count(user)) keys_[user] = give_key(*store_, user);
    if (server_) server_->keep_key(user, keys_[user]);
  }
  // The RunId of the run named `name`: the ticket dealt for it, or a name of the game's own.
  std::string run_id(const std::string& name) {
    // A name without a ticket becomes a fixed id, "z" giving "run-z-0123456789abcdef", which is
    // how a test asks for a run that was not stored. After run() the same name stands for its
    // ticket.
    auto it = dealt_.find(name);
    return it != dealt_.end() ? it->second : "run-" + name + "-0123456789abcdef";
  }
  // The file of the run named `name`: the head with its ticket, then `body`.
  std::string sealed(const std::string& name, const std::string& body, double seconds = 0) {
    // The head carries the ticket that run_id gives at this moment, so run() must come first for a
    // replay to match its run. The default length of 0 seconds fits any ticket's age.
    return protocol::WriteReplayHead(protocol::kReplayHeadVersion, seconds, run_id(name)) + body;
  }
  // A player signed in, with a run stored under the ticket dealt to it `dealt_ms_ago`.
  void run(const std::string& user, std::int64_t score, const std::string& name,
           std::int64_t dealt_ms_ago = 0) {
    // The ticket is entered in dealt_ before the run is recorded, so the run_id(name) below
    // already gives it. Reusing a name replaces its ticket, and the earlier run can then no longer
    // be reached by that name.
    dealt_[name] = tickets_->deal(user, now_ms() - dealt_ms_ago).value();
    player(user);
    auto stored = store_->record_run(user, score, 99, run_id(name));
    ASSERT_TRUE(stored.ok());
    ASSERT_EQ(*stored, RunOutcome::Stored);
  }
  // Needs server_. The same name gives both the RunId field and the ticket in the head, so the two
  // agree; the refusal cases build their forms by hand to make them differ.
  httplib::Result upload(const std::string& user, const std::string& name, const std::string& replay) {
    return server_->post("/ReplayUpload.php",
                         form({{"GameCode", "1"},
                               {"UserId", user},
                               {"RunId", run_id(name)},
                               {"Replay", protocol::Base64Encode(sealed(name, replay))}}));
  }
  // The body "0" is the protocol's yes. It says that the run has a replay, this one or an earlier
  // one, and not that it was checked: tests settle the service before they look at a verdict.
  void upload_ok(const std::string& user, const std::string& name, const std::string& replay) {
    auto res = upload(user, name, replay);
    ASSERT_TRUE(res);
    ASSERT_EQ(res->status, 200) << res->body;
    ASSERT_EQ(res->body, "0");
  }
  // Empty means that no replay is kept for the run. A failed lookup gives empty as well, but it
  // also fails the test, so the two can't be confused in a passing one.
  std::optional<ReplayState> state(const std::string& user, const std::string& name) {
    auto s = store_->replay_state(user, run_id(name));
    EXPECT_TRUE(s.ok());
    return s.ok() ? *s : std::nullopt;
  }
  // The query comes with its own question mark, or empty. Without an answer the result is a null
  // JSON value and the failure is already noted. Status 200 is expected, so requests meant to fail
  // go through the client directly.
  nlohmann::json board(const std::string& query) {
    auto res = server_->client().Get(("/leaderboard.json" + query).c_str());
    EXPECT_TRUE(res);
    if (!res) return {};
    EXPECT_EQ(res->status, 200) << query << ": " << res->body;
    return nlohmann::json::parse(res->body);
  }

  std::optional<RunTickets> tickets_;         // the server's, from the same store
  std::map<std::string, std::string> dealt_;  // run name: its ticket
  TableChecker checker_;                      // outlives the server
  std::unique_ptr<FreshStore> fresh_;
  std::unique_ptr<Store> store_;
  std::unique_ptr<TestServer> server_;
  std::map<std::string, std::string> keys_;
};

TEST_P(Replays, UploadIsTakenOrRefusedWithItsStatus) {
  run("ann", 100, "a");
  run("ann", 200, "b");
  run("cheat", 300, "c");
  ASSERT_TRUE(store_->set_banned("cheat", true).ok());
  // A replay that is right for ann's run "a". The cases below pair it with one wrong field each,
  // so that the refusal can come from that field alone.
  const std::string b64 = protocol::Base64Encode(sealed("a", "replay bytes"));
  const std::string cheat_b64 = protocol::Base64Encode(sealed("c", "replay bytes"));
  // 4 * 3600 * 1000 ms is four hours, past a ticket's life. The "quick" ticket below is one minute
  // old, still valid but too young for a replay that claims much more than 60 s.
  run("ann", 300, "late", 4 * 3600 * 1000);
  run("ann", 300, "quick", 60 * 1000);
  auto replay_form = [&](const std::string& name, const std::string& bytes) {
    return form({{"GameCode", "1"},
                 {"UserId", "ann"},
                 {"RunId", run_id(name)},
                 {"Replay", protocol::Base64Encode(bytes)}});
  };
  struct Case {
    const char* what;
    std::string body;
    int status;
    std::string says;
  };
  // The cases also fix the order of the checks. 1025 bytes of x have no head, yet the answer is
  // 413, so size is judged before format. The run "z" gets 404 although the replay carries a's
  // ticket, so the run is looked up before tickets are compared. A length of 71 s against a ticket
  // 60 s old is over the slack. A length that is not a number compares false with everything, so a
  // plain greater-than test would let it through.
  const Case cases[] = {
      {"no RunId", form({{"GameCode", "1"}, {"UserId", "ann"}, {"Replay", b64}}), 400, "missing field RunId"},
      {"a RunId too short", form({{"GameCode", "1"}, {"UserId", "ann"}, {"RunId", "short"}, {"Replay", b64}}),
       400, "RunId"},
      {"no Replay", form({{"GameCode", "1"}, {"UserId", "ann"}, {"RunId", run_id("a")}}), 400,
       "missing field Replay"},
      {"Replay given twice",
       form({{"GameCode", "1"}, {"UserId", "ann"}, {"RunId", run_id("a")}, {"Replay", b64}}) + "&" +
           form({{"Replay", b64}}),
       400, "twice"},
      {"not base64",
       form({{"GameCode", "1"}, {"UserId", "ann"}, {"RunId", run_id("a")}, {"Replay", "QUtSUA="}}), 400,
       "not base64"},
      {"outside the alphabet",
       form({{"GameCode", "1"}, {"UserId", "ann"}, {"RunId", run_id("a")}, {"Replay", "QU-SUA=="}}), 400,
       "not base64"},
      {"base64 with a line break",
       form({{"GameCode", "1"}, {"UserId", "ann"}, {"RunId", run_id("a")}, {"Replay", "QUtS\nUA=="}}), 400,
       "not base64"},
      {"empty", form({{"GameCode", "1"}, {"UserId", "ann"}, {"RunId", run_id("a")}, {"Replay", ""}}), 400,
       "Replay is empty"},
      {"over the bound",
       form({{"GameCode", "1"},
             {"UserId", "ann"},
             {"RunId", run_id("a")},
             {"Replay", protocol::Base64Encode(std::string(1025, 'x'))}}),
       413, "over 1024 bytes"},
      {"no UserId", form({{"GameCode", "1"}, {"RunId", run_id("a")}, {"Replay", b64}}), 400,
       "missing field UserId"},
      {"GameCode 2", form({{"GameCode", "2"}, {"UserId", "ann"}, {"RunId", run_id("a")}, {"Replay", b64}}),
       400, "GameCode"},
      {"unknown user",
       form({{"GameCode", "1"}, {"UserId", "nobody"}, {"RunId", run_id("a")}, {"Replay", b64}}), 404,
       "unknown user"},
      {"banned",
       form({{"GameCode", "1"}, {"UserId", "cheat"}, {"RunId", run_id("c")}, {"Replay", cheat_b64}}), 403,
       "banned"},
      {"no replay's head", replay_form("a", "AKRP"), 400, "Replay is not a replay file"},
      {"an older format", replay_form("a", std::string("AKRP\x01\x00\x00\x00rest", 12)), 400, "older format"},
      {"another run's ticket", replay_form("b", sealed("a", "replay bytes")), 400,
       "the replay carries another run's ticket"},
      {"a ticket past its time", replay_form("late", sealed("late", "replay bytes")), 400,
       "the run ticket has expired"},
      {"longer than the time since its ticket", replay_form("quick", sealed("quick", "x", 60 + 11)), 400,
       "the replay claims 71 s of play, its run ticket was dealt 60 s ago"},
      {"no length", replay_form("quick", sealed("quick", "x", std::nan(""))), 400, "the replay claims"},
      {"another user's run",
       form({{"GameCode", "1"}, {"UserId", "cheat2"}, {"RunId", run_id("a")}, {"Replay", b64}}), 404,
       "unknown run"},
      {"no such run", form({{"GameCode", "1"}, {"UserId", "ann"}, {"RunId", run_id("z")}, {"Replay", b64}}),
       404, "unknown run"},
  };
  // The case of another user's run needs a registered user. Otherwise its 404 would say "unknown
  // user" and prove nothing about whose run it is.
  player("cheat2");
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    auto res = server_->post("/ReplayUpload.php", c.body);
    ASSERT_TRUE(res);
    EXPECT_EQ(res->status, c.status) << res->body;
    EXPECT_NE(res->body.find(c.says), std::string::npos) << res->body;
    // A client takes the body "0" as success, so a refusal must not have it, whatever its status.
    EXPECT_NE(res->body, "0");
  }
  auto wrong_type =
      server_->post("/ReplayUpload.php",
                    form({{"GameCode", "1"}, {"UserId", "ann"}, {"RunId", run_id("a")}, {"Replay", b64}}),
                    "multipart/form-data");
  // The body is one that would be accepted; the content type alone earns the 415.
  ASSERT_TRUE(wrong_type);
  EXPECT_EQ(wrong_type->status, 415);
  server_->service().settle_replays();
  EXPECT_EQ(state("ann", "a"), std::nullopt) << "nothing refused was kept";
  EXPECT_EQ(state("cheat", "c"), std::nullopt);

  EXPECT_EQ(state("ann", "b"), std::nullopt);
  EXPECT_EQ(state("ann", "quick"), std::nullopt);

  // At the bound exactly it is taken, and the run's replay is kept unchecked until its verdict;
  // as long as the time since its ticket and the slack it is taken too.
  const std::string at_bound(1024 - sealed("b", "").size(), 'y');
  // The head's size is taken off first, so head and body together make exactly 1024 bytes, one
  // less than the refused 1025.
  upload_ok("ann", "b", at_bound);
  // 69 s claimed against a ticket 60 s old is within the slack, while 71 s was refused above.
  // Posted by hand because upload() has no way to give a length.
  ASSERT_EQ(server_->post("/ReplayUpload.php", replay_form("quick", sealed("quick", "x", 60 + 9)))->body,
            "0");
  server_->service().settle_replays();
  EXPECT_EQ(state("ann", "b"), ReplayState::Unreadable) << "the table does not know it";
  EXPECT_EQ(checker_.taken(at_bound), 1);
  // The body "x" was also sent in two refused cases, with 71 s and with no valid length. A count
  // of 1 shows that neither of them reached the checker.
  EXPECT_EQ(checker_.taken("x"), 1);
}

TEST_P(Replays, ARepeatIsAnsweredZeroAndTheFirstReplayStays) {
  run("ann", 100, "a");
  // NotChecked leaves the first replay in the unchecked list, which is how the stored bytes can be
  // read back below and compared with the first upload, not the second.
  checker_.answer("first", outcome(ReplayCheck::Outcome::NotChecked, "queue full"));
  upload_ok("ann", "a", "first");
  upload_ok("ann", "a", "second");
  server_->service().settle_replays();
  EXPECT_EQ(checker_.taken("first"), 1);
  EXPECT_EQ(checker_.taken("second"), 0) << "a repeat is not checked";
  auto waiting = store_->unchecked_replays({}, kAnyTime, 10);
  ASSERT_TRUE(waiting.ok());
  ASSERT_EQ(waiting->size(), 1u);
  // The store keeps the file as uploaded, head included, though the checker's table knows it by
  // its body alone.
  EXPECT_EQ((*waiting)[0].bytes, sealed("a", "first"));
  EXPECT_EQ((*waiting)[0].user_id, "ann");
  EXPECT_EQ((*waiting)[0].run_id, run_id("a"));
  EXPECT_EQ((*waiting)[0].score, 100);
}

TEST_P(Replays, EachOutcomeLeadsToItsVerdict) {
  struct Case {
    const char* name;
    std::int64_t stored;
    ReplayCheck check;
    std::optional<ReplayState> state;
    std::string reason;
  };
  // The order matters where several things could be wrong: in "borrowed" the score agrees and the
  // name decides, in "unended" both agree and the missing end decides. "raised" stores 9999 while
  // its replay gives 3930, and both numbers go into the reason. "busy" has no verdict and stays
  // Unchecked.
  const Case cases[] = {
      {"honest", 3930, played("ann", 3930), ReplayState::Verified, ""},
      {"raised", 9999, played("ann", 3930), ReplayState::Mismatch, "replay scores 3930, run stored 9999"},
      {"borrowed", 3930, played("bob", 3930), ReplayState::Mismatch, "the replay names another user"},
      {"unended", 3930, played("ann", 3930, false), ReplayState::Mismatch, "the run did not end"},
      {"damaged", 3930, outcome(ReplayCheck::Outcome::Unreadable, "tables mismatch"), ReplayState::Unreadable,
       "tables mismatch"},
      {"busy", 3930, outcome(ReplayCheck::Outcome::NotChecked, "queue full"), ReplayState::Unchecked, ""},
  };
  // The name serves as run and body alike, so each case has frames of its own. One body shared by
  // several runs would give them the same digest, and they would count as copies.
  for (const auto& c : cases) {
    run("ann", c.stored, c.name);
    checker_.answer(c.name, c.check);
    upload_ok("ann", c.name, c.name);
  }
  server_->service().settle_replays();
  // Compared as sets because the listing's order is not the point here. "honest" and "busy" add
  // nothing to it, so either of them being flagged would show as an extra entry.
  std::set<std::tuple<std::string, std::int64_t, std::string, std::string>> flagged_expected;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(state("ann", c.name), c.state);
    if (c.state == ReplayState::Mismatch || c.state == ReplayState::Unreadable)
      flagged_expected.insert({run_id(c.name), c.stored, replay_state_name(*c.state), c.reason});
  }
  auto flagged = store_->flagged_runs();
  ASSERT_TRUE(flagged.ok());
  std::set<std::tuple<std::string, std::int64_t, std::string, std::string>> flagged_seen;
  for (const auto& f : *flagged) {
    EXPECT_EQ(f.user_id, "ann");
    EXPECT_GT(f.checked_at, 0);
    flagged_seen.insert({f.run_id, f.score, replay_state_name(f.state), f.reason});
  }
  EXPECT_EQ(flagged_seen, flagged_expected);
}

TEST_P(Replays, AFlaggedRunIsKeptButLeftOffTheBoard) {
  // ann: an honest 500, then a raised 900 that had already raised her best.
  run("ann", 500, "ann-honest");
  run("ann", 900, "ann-raised");
  checker_.answer("ann-honest", played("ann", 500));
  checker_.answer("ann-raised", played("ann", 100));
  // bob: a report of 700 (no run to flag), then a run of 800 whose replay is unreadable.
  ASSERT_TRUE(store_->register_user("bob").ok());
  ASSERT_TRUE(store_->submit_best("bob", 700).ok());
  run("bob", 800, "bob-run");
  // cy: a run without a replay stays on the board, unchecked; eve's only run is flagged.
  run("cy", 800, "cy-run");
  run("eve", 1000, "eve-run");
  checker_.answer("eve-run", played("eve", 10));
  // fay's phone reported the score of her raised run too: that report goes with the run.
  run("fay", 1200, "fay-run");
  ASSERT_TRUE(store_->submit_best("fay", 1200).ok());
  checker_.answer("fay-run", played("fay", 20));
  // Before the verdicts the stored scores stand as they are: fay 1200, eve 1000, ann 900, then bob
  // and cy at 800.
  EXPECT_EQ(board("")["top"][0]["user"], "fay") << "before any verdict";
  const std::pair<std::string, std::string> uploads[] = {{"ann", "ann-honest"},
                                                         {"ann", "ann-raised"},
                                                         {"bob", "bob-run"},
                                                         {"eve", "eve-run"},
                                                         {"fay", "fay-run"}};
  for (const auto& [user, name] : uploads) upload_ok(user, name, name);
  server_->service().settle_replays();

  std::vector<std::tuple<int, std::string, int, bool>> rows;
  // Held in a variable because a loop straight over board("")["top"] would walk into a temporary
  // that is already gone.
  auto after = board("");
  for (const auto& r : after["top"]) rows.emplace_back(r["rank"], r["user"], r["score"], r["verified"]);
  const std::vector<std::tuple<int, std::string, int, bool>> expected = {
      {1, "cy", 800, false}, {2, "bob", 700, false}, {3, "ann", 500, true}};
  // Traced: ann falls from 900 to her honest 500, bob from 800 to his report of 700. Eve's single
  // run is flagged, and fay's report equals her flagged score and goes with it, so both disappear.
  // Cy's 800, unchecked but not flagged, is left on top.
  EXPECT_EQ(rows, expected);
  EXPECT_EQ(store_->run_count("ann").value(), 2) << "the flagged run is kept";
  auto ann = board("?user=ann")["mine"];
  EXPECT_EQ(ann["rank"], 3);
  EXPECT_EQ(ann["verified"], true);
  EXPECT_TRUE(board("?user=eve")["mine"].is_null()) << "nothing of eve's is left on the board";
  EXPECT_TRUE(board("?user=fay")["mine"].is_null());

  // The verified board: checked runs only, with the ranks among them.
  auto verified = board("?verified=1&user=ann");
  ASSERT_EQ(verified["top"].size(), 1u);
  EXPECT_EQ(verified["top"][0]["user"], "ann");
  EXPECT_EQ(verified["top"][0]["score"], 500);
  EXPECT_EQ(verified["top"][0]["verified"], true);
  // Ranked among verified runs alone: ann is third on the full board and first here.
  EXPECT_EQ(verified["mine"]["rank"], 1);
  EXPECT_TRUE(board("?verified=1&user=cy")["mine"].is_null());
  EXPECT_EQ(board("?verified=0")["top"].size(), 3u);

  // A later honest run above the others lifts ann again, on both boards.
  run("ann", 950, "ann-later");
  checker_.answer("ann-later", played("ann", 950));
  upload_ok("ann", "ann-later", "ann-later");
  server_->service().settle_replays();
  EXPECT_EQ(board("")["top"][0]["user"], "ann");
  EXPECT_EQ(board("?verified=1")["top"][0]["score"], 950);

  // The page marks checked scores, with a legend, and ?verified=1 keeps only them.
  auto page = server_->client().Get("/leaderboard");
  ASSERT_TRUE(page);
  // The page is cut from the player's name to the end of that table row, so a mark in someone
  // else's row, or in the legend, can't satisfy or spoil the check.
  auto ann_row = page->body.find(">ann<");
  ASSERT_NE(ann_row, std::string::npos);
  auto row_end = page->body.find("</tr>", ann_row);
  EXPECT_NE(page->body.substr(ann_row, row_end - ann_row).find("class=\"checked\""), std::string::npos);
  auto cy_row = page->body.find(">cy<");
  ASSERT_NE(cy_row, std::string::npos);
  EXPECT_EQ(page->body.substr(cy_row, page->body.find("</tr>", cy_row) - cy_row).find("checked"),
            std::string::npos);
  EXPECT_NE(page->body.find("id=\"legend\""), std::string::npos);
  auto checked_page = server_->client().Get("/leaderboard?verified=1");
  ASSERT_TRUE(checked_page);
  EXPECT_EQ(checked_page->status, 200);
  EXPECT_NE(checked_page->body.find(">ann<"), std::string::npos);
  EXPECT_EQ(checked_page->body.find(">cy<"), std::string::npos);

  // The parameter has to be 0 or 1 and given once. Another number, an empty value, a word or a
  // repeat is refused and not read as a default, for the page as for the JSON.
  for (const char* bad : {"/leaderboard.json?verified=2", "/leaderboard.json?verified=",
                          "/leaderboard?verified=yes", "/leaderboard?verified=1&verified=1"}) {
    auto res = server_->client().Get(bad);
    ASSERT_TRUE(res) << bad;
    EXPECT_EQ(res->status, 400) << bad;
  }
}

TEST_P(Replays, TheAdminListsFlaggedRuns) {
  run("ann", 900, "a");
  run("ann", 500, "b");
  run("bob", 300, "c");
  checker_.answer("a", played("ann", 100));
  checker_.answer("b", played("ann", 500));
  checker_.answer("c", outcome(ReplayCheck::Outcome::Unreadable, "corrupted:\tbad\nvalue"));
  upload_ok("ann", "a", "a");
  // Run "a" gets its verdict in a round of its own, ahead of the other two. The listing expected
  // below has the later verdict first, and without this step the order of the two flagged runs
  // would depend on timing.
  server_->service().settle_replays();
  upload_ok("ann", "b", "b");
  upload_ok("bob", "c", "c");
  server_->service().settle_replays();
  auto listed = run_server_command({"--store", fresh_->location(), "runs", "flagged"});
  EXPECT_EQ(listed.exit_code, 0) << listed.err;
  // The tab and the line break in the checker's reason come out as spaces. Left as they were, they
  // would break the listing, which is one line a run with fields parted by tabs.
  EXPECT_EQ(listed.out, "bob\t" + run_id("c") + "\t300\tunreadable\tcorrupted: bad value\n" + "ann\t" +
                            run_id("a") + "\t900\tmismatch\treplay scores 100, run stored 900\n");
}

TEST_P(Replays, ReplaysTheCheckerDidNotTakeAreOfferedAgainWithoutARestart) {
  // The fixture's server holds the same checker, so it goes first: the counts below then come from
  // this one service.
  server_.reset();
  auto tables = load_tables(AK_TEST_TABLES);
  ASSERT_TRUE(tables.ok());
  ServerConfig config = test_config();
  // A tenth of a second between offers, so that the two rounds "a" needs fit easily into the 20 s
  // this test waits.
  config.checking.recheck_seconds = 0.1;
  GameService service(*store_, std::move(*tables), config, &checker_);
  // A burst: "a" is turned away twice, "b" once, "c" is taken at once.
  const std::vector<std::pair<std::string, int>> burst = {{"a", 2}, {"b", 1}, {"c", 0}};
  for (const auto& [name, refusals] : burst) {
    run("ann", 100, name);
    checker_.answer(name, played("ann", 100));
    checker_.refuse(name, refusals);
    // Called without HTTP, since there is no server here. The account key, otherwise sent by the
    // test server, is passed by hand.
    Reply reply =
        service.replay_upload(FormRequest{"application/x-www-form-urlencoded",
                                          form({{"GameCode", "1"},
                                                {"UserId", "ann"},
                                                {"RunId", run_id(name)},
                                                {"Replay", protocol::Base64Encode(sealed(name, name))}}),
                                          "127.0.0.1", keys_["ann"]});
    ASSERT_EQ(reply.body, "0");
  }
  const auto until = std::chrono::steady_clock::now() + 20s;
  while (std::chrono::steady_clock::now() < until &&
         !(state("ann", "a") == ReplayState::Verified && state("ann", "b") == ReplayState::Verified))
    std::this_thread::sleep_for(10ms);
  for (const auto& [name, refusals] : burst) {
    EXPECT_EQ(state("ann", name), ReplayState::Verified) << name;
    // For "a" that is 2 refusals and the check that counted, 3 in all; for "b" 2 and for "c" 1. A
    // higher count would mean that a replay was offered again while in hand or after its verdict.
    EXPECT_EQ(checker_.taken(name), refusals + 1) << name << ": each offered once more, and no more";
  }
}

TEST_P(Replays, ReplaysLeftUncheckedAreCheckedAtStartABatchAtATime) {
  // Kept by a server without a checker, as serve runs until the pool is plugged in.
  server_.reset();
  // Three full batches and a part of one, so the round has to move on past each batch and also end
  // properly on one that isn't full.
  constexpr int kRuns = 3 * ReplayVerdicts::kLeftOverBatch + 5;
  {
    // Has no checker, so replays are kept and nothing judges them. The block ends it before the
    // service with the checker starts.
    TestServer plain(*store_);
    for (int i = 0; i < kRuns; ++i) {
      std::string name = "r" + std::to_string(i);
      run("ann", 100 + i, name);
      // The key is sent explicitly: player() hands keys to server_, which is null here, and this
      // server was not told of them.
      auto res = plain.post_with_key("/ReplayUpload.php",
                                     form({{"GameCode", "1"},
                                           {"UserId", "ann"},
                                           {"RunId", run_id(name)},
                                           {"Replay", protocol::Base64Encode(sealed(name, name))}}),
                                     keys_["ann"]);
      ASSERT_TRUE(res);
      ASSERT_EQ(res->body, "0");
      checker_.answer(name, played("ann", 100 + i));
    }
  }
  ASSERT_EQ(store_->unchecked_replays({}, kAnyTime, 1000)->size(), static_cast<std::size_t>(kRuns));
  // Replaces the answer set in the loop. Run r7 was stored with 107 and its replay now says 1, a
  // mismatch amid matching ones, which shows that verdicts go to the right run.
  checker_.answer("r7", played("ann", 1));  // one that disagrees among them

  auto tables = load_tables(AK_TEST_TABLES);
  ASSERT_TRUE(tables.ok());
  GameService service(*store_, std::move(*tables), test_config(), &checker_);
  std::this_thread::sleep_for(2ms);  // the round takes what was uploaded before its millisecond
  service.check_left_over_replays();
  // One that comes while the round runs is handed over as it comes, and only then (from
  // another player: ann has far more than her bound waiting).
  run("bob", 500, "new");
  checker_.answer("new", played("bob", 500));
  Reply reply =
      service.replay_upload(FormRequest{"application/x-www-form-urlencoded",
                                        form({{"GameCode", "1"},
                                              {"UserId", "bob"},
                                              {"RunId", run_id("new")},
                                              {"Replay", protocol::Base64Encode(sealed("new", "new"))}}),
                                        "127.0.0.1", keys_["bob"]});
  EXPECT_EQ(reply.body, "0");
  service.settle_replays();
  EXPECT_EQ(checker_.taken("new"), 1);
  EXPECT_TRUE(store_->unchecked_replays({}, kAnyTime, 1000)->empty());
  // Exactly one check each, so no replay is skipped at the edge between two batches and none is
  // handed over in both.
  for (int i = 0; i < kRuns; ++i) EXPECT_EQ(checker_.taken("r" + std::to_string(i)), 1) << i;
  EXPECT_EQ(state("ann", "r7"), ReplayState::Mismatch);
  EXPECT_EQ(state("ann", "r8"), ReplayState::Verified);
  EXPECT_LE(checker_.most_in_hand(), static_cast<std::size_t>(ReplayVerdicts::kLeftOverBatch) + 1)
      << "however many wait, a batch at a time (and the one uploaded meanwhile)";
}

// The same replay sent at once on several connections (to several processes on PostgreSQL):
// one of them stores it, the others are repeats.
TEST_P(Replays, TheSameReplayAtOnceIsStoredOnce) {
  run("ann", 100, "a");
  auto other = fresh_->open();  // a store of its own, as a second process has
  ASSERT_TRUE(other);
  constexpr int kSenders = 8;
  std::vector<std::thread> senders;
  // Starts as an outcome that neither count below looks for, so a call that fails can't pass for a
  // store or a repeat. Each thread writes an element of its own, and join comes before the
  // reading, so no lock is needed.
  std::vector<ReplayOutcome> outcomes(kSenders, ReplayOutcome::UnknownRun);
  for (int i = 0; i < kSenders; ++i)
    senders.emplace_back([&, i] {
      // Even senders use the fixture's store and odd ones the second, four each. The race is thus
      // run between connections of one store and between two stores, and the database has to
      // decide it.
      Store& store = i % 2 ? *other : *store_;
      auto kept = store.keep_replay("ann", run_id("a"), "replay " + std::to_string(i));
      if (kept.ok()) outcomes[static_cast<std::size_t>(i)] = kept->outcome;
    });
  for (auto& t : senders) t.join();
  // The eight bodies differ, yet seven are repeats: a replay is a repeat because of its run, not
  // its bytes.
  EXPECT_EQ(std::count(outcomes.begin(), outcomes.end(), ReplayOutcome::Stored), 1);
  EXPECT_EQ(std::count(outcomes.begin(), outcomes.end(), ReplayOutcome::Repeated), kSenders - 1);
  EXPECT_EQ(store_->unchecked_replays({}, kAnyTime, 10)->size(), 1u);
}

// Shutdown: every check already taken has its verdict stored when drain returns; a replay
// that comes after is kept and waits, unchecked, for the next start.
TEST_P(Replays, DrainStoresEveryVerdictTakenThenHandsOverNoMore) {
  for (const char* name : {"a", "b", "c"}) {
    run("ann", 100, name);
    checker_.answer(name, played("ann", 100));
  }
  upload_ok("ann", "a", "a");
  upload_ok("ann", "b", "b");
  // Unlike settle_replays, this also ends the handing over: the upload of "c" afterwards is still
  // answered "0" and kept, but the checker does not see it.
  server_->service().drain_replays();
  EXPECT_EQ(state("ann", "a"), ReplayState::Verified);
  EXPECT_EQ(state("ann", "b"), ReplayState::Verified);
  upload_ok("ann", "c", "c");
  server_->service().settle_replays();
  EXPECT_EQ(checker_.taken("c"), 0);
  EXPECT_EQ(state("ann", "c"), ReplayState::Unchecked);
}

// Covers the parameterised tests of this fixture written below this line as well as those above.
// The kind reaches SetUp through GetParam.
INSTANTIATE_TEST_SUITE_P(Stores, Replays, testing::Values(StoreKind::Sqlite, StoreKind::Postgres),
                         store_name);

// A flag takes the best back to what is left: the best other run, a report, or nothing.
// Watchers: only a verified run's replay is served, as uploaded, with who played it and how far.
TEST_P(Replays, OnlyAVerifiedRunsReplayIsServedAsUploaded) {
  run("ann", 3930, "honest");
  // Wave 12 from the checker against the 99 stored with the run: the header expected below is 12,
  // so what watchers are told comes from the replay and not from the player's report.
  checker_.answer("honest", played("ann", 3930, true, 12));
  run("ann", 9999, "raised");
  checker_.answer("raised", played("ann", 3930));
  run("ann", 100, "busy");
  checker_.answer("busy", outcome(ReplayCheck::Outcome::NotChecked, "queue full"));
  run("ann", 200, "no-replay");
  for (const char* name : {"honest", "raised", "busy"}) upload_ok("ann", name, name);
  server_->service().settle_replays();

  auto res = server_->client().Get(("/replay/" + run_id("honest")).c_str());
  ASSERT_TRUE(res);
  ASSERT_EQ(res->status, 200) << res->body;
  EXPECT_EQ(res->body, sealed("honest", "honest"));
  EXPECT_EQ(res->get_header_value("X-AgeKeeper-User"), "ann");
  EXPECT_EQ(res->get_header_value("X-AgeKeeper-Score"), "3930");
  EXPECT_EQ(res->get_header_value("X-AgeKeeper-Wave"), "12");
  EXPECT_EQ(res->get_header_value("Content-Type"), "application/octet-stream");
  EXPECT_NE(res->get_header_value("Cache-Control").find("immutable"), std::string::npos);
  const std::string etag = res->get_header_value("ETag");
  ASSERT_FALSE(etag.empty());

  // Sending the tag back spares the download: 304 with no body means the copy already held is
  // still good.
  auto again = server_->client().Get(("/replay/" + run_id("honest")).c_str(), {{"If-None-Match", etag}});
  ASSERT_TRUE(again);
  EXPECT_EQ(again->status, 304);
  EXPECT_TRUE(again->body.empty());

  struct Case {
    std::string path;
    int status;
  };
  // A flagged run, an unchecked one, one without a replay and a ticket that was not dealt give the
  // same 404, so the answer doesn't tell them apart. 64 characters are well formed and 65 are not,
  // which moves the answer from 404 to 400.
  const Case cases[] = {
      {"/replay/" + run_id("raised"), 404},
      {"/replay/" + run_id("busy"), 404},
      {"/replay/" + run_id("no-replay"), 404},
      {"/replay/" + std::string(64, 'A'), 404},  // well formed, never dealt
      {"/replay/short", 400},
      {"/replay/" + std::string(65, 'A'), 400},
      {"/replay/" + run_id("honest") + "%2e", 400},
      {"/replay/" + run_id("honest") + "/x", 400},
  };
  for (const auto& c : cases) {
    auto r = server_->client().Get(c.path.c_str());
    ASSERT_TRUE(r) << c.path;
    EXPECT_EQ(r->status, c.status) << c.path << ": " << r->body;
    // A refusal must not name the player, not even for a run that exists.
    EXPECT_EQ(r->get_header_value("X-AgeKeeper-User"), "") << c.path;
  }
  auto post = server_->client().Post(("/replay/" + run_id("honest")).c_str(), "x", "text/plain");
  ASSERT_TRUE(post);
  EXPECT_EQ(post->status, 405);
}

// Once read, a replay is answered from memory; a kept one is read again once it is old, so a
// ban shows within the cache's age.
TEST_P(Replays, AServedReplayComesFromTheCacheUntilItIsOld) {
  run("ann", 3930, "honest");
  checker_.answer("honest", played("ann", 3930));
  upload_ok("ann", "honest", "honest");
  server_->service().settle_replays();
  const std::string path = "/replay/" + run_id("honest");
  auto status = [&] {
    auto r = server_->client().Get(path.c_str());
    EXPECT_TRUE(r);
    return r ? r->status : 0;
  };
  // This first request also fills the cache that the next step relies on.
  ASSERT_EQ(status(), 200);
  ASSERT_TRUE(store_->set_banned("ann", true).ok());
  EXPECT_EQ(status(), 200) << "served from the cache";

  ServerConfig config = test_config();
  config.watching.cache_seconds = 0;
  // A new server starts with an empty cache, and an age of 0 makes it read the store for each
  // request. The ban and its lifting therefore both show at once.
  server_ = std::make_unique<TestServer>(*store_, config, &checker_);
  EXPECT_EQ(status(), 404) << "read again: a banned player's run is not shown";
  ASSERT_TRUE(store_->set_banned("ann", false).ok());
  // The ban hid the replay without deleting it or its verdict.
  EXPECT_EQ(status(), 200);
}

TEST_P(Replays, TheBestVerifiedRunIsNamedAndTheBoardLinksEachCheckedRow) {
  auto best = [&](const std::string& query) {
    return server_->client().Get(("/replay/best.json" + query).c_str());
  };
  // With nothing verified yet the answer is 404. The server may keep that result for a while,
  // which is why another one is started further down.
  auto none = best("");
  ASSERT_TRUE(none);
  EXPECT_EQ(none->status, 404);

  run("ann", 3930, "ann-run");
  checker_.answer("ann-run", played("ann", 3930, true, 9));
  run("bob", 5000, "bob-run");
  checker_.answer("bob-run", played("bob", 5000, true, 11));
  run("cy", 9000, "cy-run");  // higher, never checked
  run("eve", 8000, "eve-run");
  checker_.answer("eve-run", played("eve", 10));
  for (const auto& [user, name] : {std::pair{"ann", "ann-run"}, {"bob", "bob-run"}, {"eve", "eve-run"}})
    upload_ok(user, name, name);
  server_->service().settle_replays();

  ServerConfig config = test_config();
  config.watching.best_seconds = 0;  // the lookup above is not kept
  server_ = std::make_unique<TestServer>(*store_, config, &checker_);
  auto res = best("");
  ASSERT_TRUE(res);
  ASSERT_EQ(res->status, 200) << res->body;
  auto json = nlohmann::json::parse(res->body);
  // Cy's 9000 has no replay and eve's 8000 is flagged, so bob's 5000 is the best that counts,
  // ahead of ann's 3930.
  EXPECT_EQ(json["run"], run_id("bob-run"));
  EXPECT_EQ(json["user"], "bob");
  EXPECT_EQ(json["score"], 5000);
  EXPECT_EQ(json["wave"], 11);
  EXPECT_EQ(json["replay"], "replay/" + run_id("bob-run"));
  // The link is relative, without a leading slash, so that it works below a path prefix too; the
  // test has to add the slash itself.
  auto replay = server_->client().Get(("/" + json["replay"].get<std::string>()).c_str());
  ASSERT_TRUE(replay);
  EXPECT_EQ(replay->status, 200);
  EXPECT_EQ(replay->body, sealed("bob-run", "bob-run"));

  // A month 13 is a malformed day and gets 400, while a valid day without a verified run gets 404.
  auto bad_day = best("?day=2027-13-01");
  ASSERT_TRUE(bad_day);
  EXPECT_EQ(bad_day->status, 400);
  auto a_day = best("?day=today");
  ASSERT_TRUE(a_day);
  EXPECT_EQ(a_day->status, 404) << "no daily run was played today";

  for (const char* query : {"", "?verified=1"}) {
    auto page = server_->client().Get((std::string("/leaderboard") + query).c_str());
    ASSERT_TRUE(page);
    ASSERT_EQ(page->status, 200);
    for (const char* name : {"ann-run", "bob-run"})
      EXPECT_NE(page->body.find("href=\"replay/" + run_id(name) + "\""), std::string::npos) << query << name;
    EXPECT_EQ(page->body.find("replay/" + run_id("cy-run")), std::string::npos) << query;
    EXPECT_EQ(page->body.find("replay/" + run_id("eve-run")), std::string::npos) << query;
  }
}

// The built-in player's run stays unchecked; one found by its inputs says how alike they were.
TEST(BuiltInPlayersVerdict, IsUncheckedWithTheCheckersMeasureWhenFoundByItsInputs) {
  struct Case {
    const char* checker_reason;
    const char* stored_reason;
  };
  // The plain reason and an empty one both end in the fixed sentence. The one about inputs is kept
  // with its figures, 90 of 100 frames, and loses its leading "the".
  const Case cases[] = {
      {"the built-in player played this run", "played by the built-in player"},
      {"the inputs are the built-in player's: alike on 90 of 100 frames where either acts (90 %), 1 frame "
       "late",
       "inputs are the built-in player's: alike on 90 of 100 frames where either acts (90 %), 1 frame late"},
      {"", "played by the built-in player"},
  };
  for (const Case& c : cases) {
    ReplayCheck check;
    check.outcome = ReplayCheck::Outcome::NotAPlayer;
    check.reason = c.checker_reason;
    const std::optional<Verdict> v = judge(check, "ann", "run", 100);
    ASSERT_TRUE(v) << c.checker_reason;
    EXPECT_EQ(v->state, ReplayState::Unchecked);
    EXPECT_EQ(v->reason, c.stored_reason);
  }
}

TEST(CombineBest, TakesTheBestOfWhatIsLeft) {
  struct Case {
    const char* what;
    BestParts parts;
    Best best;
  };
  // The parts are the best run and the best report, each as score, wave and time; a report has no
  // wave, hence its 0. The higher score wins whole. At 700 against 700 the two are merged: wave 9
  // from the run and time 20, the earlier of 30 and 20.
  const Case cases[] = {
      {"nothing left", {}, {0, 0, std::nullopt}},
      {"a run", {BestPart{500, 7, 10}, std::nullopt}, {500, 7, 10}},
      {"a report", {std::nullopt, BestPart{700, 0, 20}}, {700, 0, 20}},
      {"the run above the report", {BestPart{800, 7, 30}, BestPart{700, 0, 20}}, {800, 7, 30}},
      {"the report above the run", {BestPart{500, 7, 10}, BestPart{700, 0, 20}}, {700, 0, 20}},
      {"equal: the run's wave, the earlier time", {BestPart{700, 9, 30}, BestPart{700, 0, 20}}, {700, 9, 20}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Best best = combine_best(c.parts);
    EXPECT_EQ(best.score, c.best.score);
    EXPECT_EQ(best.wave, c.best.wave);
    EXPECT_EQ(best.at, c.best.at);
  }
}

TEST(Base64, DecodesWhatItEncodesAndRefusesEveryOtherText) {
  // A fixed seed gives the same bytes each time, so a failure can be repeated.
  std::mt19937 random(7);
  // The sizes leave 0, 1 and 2 bytes over from groups of three, hence no, two or one padding sign:
  // 255 bytes make 340 characters, 1000 bytes make 1336.
  for (std::size_t n : {0u, 1u, 2u, 3u, 4u, 5u, 255u, 1000u}) {
    std::string bytes(n, '\0');
    for (char& b : bytes) b = static_cast<char>(random());
    auto text = protocol::Base64Encode(bytes);
    EXPECT_EQ(text.size(), protocol::Base64Length(n));
    auto back = protocol::Base64Decode(text);
    ASSERT_TRUE(back.has_value());
    EXPECT_EQ(*back, bytes);
  }
  EXPECT_EQ(protocol::Base64Encode("AKRP"), "QUtSUA==");
  // Besides wrong lengths, misplaced padding and foreign characters, "QUtSUB==" and "QUtSUAB=" are
  // refused because their last letter sets bits that decoding would drop. Accepting them would
  // give several texts for the same bytes.
  for (const char* bad : {"QUtSUA=", "QUtSU", "QUtSUA=A", "QU=SUA==", "QUtSUA===", "QUtS UA=", "QUtS\nUA==",
                          "QUtSUB==", "QUtSUAB=", "QUt-UA==", "===="}) {
    EXPECT_FALSE(protocol::Base64Decode(bad).has_value()) << bad;
  }
}

// The real binary over loopback: the route's larger body, and every other script's small one.
TEST(ReplayProcess, TheServerTakesAReplayAsLargeAsTheBoundAndItsCheckerJudgesIt) {
  FreshStore fresh(StoreKind::Sqlite);
  ServerProcess server({"--listen", "127.0.0.1:0", "--store", fresh.location(), "--tables", AK_TEST_TABLES,
                        "--rate-per-address", "0", "--rate-per-user", "0"});
  httplib::Client c("127.0.0.1", server.port());
  c.set_read_timeout(20, 0);
  // Empty for the login and filled from its answer. The post lambda holds it by reference, so the
  // calls after that carry the key.
  httplib::Headers key;
  auto post = [&](const char* path, const std::string& body) {
    return c.Post(path, key, body, "application/x-www-form-urlencoded");
  };
  auto login = post("/LoginCheck.php", form({{"GameCode", "1"}, {"UserId", "ann"}}));
  ASSERT_TRUE(login);
  ASSERT_EQ(login->body, "0");
  key.emplace(std::string(protocol::kAccountKeyHeader),
              login->get_header_value(std::string(protocol::kAccountKeyHeader)));
  auto dealt =
      post("/RunStart.php",
           form({{"GameCode", "1"}, {"UserId", "ann"}, {"Platform", "desktop"}, {"Character", "0"}}));
  ASSERT_TRUE(dealt);
  ASSERT_EQ(dealt->status, 200) << dealt->body;
  const std::string ticket = dealt->body;
  ASSERT_TRUE(protocol::DecodeRunTicket(ticket)) << ticket;
  ASSERT_EQ(post("/ScoreUpdate.php", form({{"GameCode", "1"},
                                           {"UserId", "ann"},
                                           {"GameScore", "3930"},
                                           {"GameWave", "99"},
                                           {"RunId", ticket}}))
                ->body,
            "0");
  // Compressed bytes look random: about one character in 32 of their base64 is escaped.
  std::mt19937 random(11);
  const std::string head = protocol::WriteReplayHead(protocol::kReplayHeadVersion, 0, ticket);
  std::string replay(1 << 20, '\0');
  for (char& b : replay) b = static_cast<char>(random());
  // Overwrites as many bytes as the head has, so the length stays at 1 << 20, or 1048576, the
  // default bound. Inserting the head instead would push the replay over it.
  replay.replace(0, head.size(), head);
  auto replay_form = [&](const std::string& bytes) {
    return form(
        {{"GameCode", "1"}, {"UserId", "ann"}, {"RunId", ticket}, {"Replay", protocol::Base64Encode(bytes)}});
  };
  // One byte more than the bound. It comes first, while the run has no replay yet, and the next
  // upload's success shows that the refusal left nothing behind.
  auto over = post("/ReplayUpload.php", replay_form(replay + "x"));
  ASSERT_TRUE(over);
  EXPECT_EQ(over->status, 413);
  auto taken = post("/ReplayUpload.php", replay_form(replay));
  ASSERT_TRUE(taken);
  EXPECT_EQ(taken->status, 200) << taken->body;
  EXPECT_EQ(taken->body, "0");
  auto again = post("/ReplayUpload.php", replay_form(head + "another"));
  ASSERT_TRUE(again);
  EXPECT_EQ(again->body, "0") << "a repeat";
  // Only this route takes a large body.
  auto big_score = post("/ScoreUpdate.php", form({{"GameCode", "1"},
                                                  {"UserId", "ann"},
                                                  {"GameScore", "1"},
                                                  {"GameWave", "1"},
                                                  {"Pad", std::string(8000, 'p')}}));
  ASSERT_TRUE(big_score);
  // 8000 bytes of padding are far below what the replay route takes, yet too much here: the larger
  // limit belongs to that route and not to the server as a whole.
  EXPECT_EQ(big_score->status, 413);

  // Random bytes are no replay: the checker's verdict is stored while the server runs (a
  // check still running at a stop is cut short and left for the next start).
  auto store = fresh.open();
  ASSERT_TRUE(store);
  const auto until = std::chrono::steady_clock::now() + 30s;
  // The test opens the same store as the running server and looks until the list is empty or 30 s
  // have passed. The expectation after the loop tells the two ends apart.
  while (std::chrono::steady_clock::now() < until && !store->unchecked_replays({}, kAnyTime, 10)->empty())
    std::this_thread::sleep_for(20ms);
  EXPECT_TRUE(store->unchecked_replays({}, kAnyTime, 10)->empty()) << "the check is judged";
  server.signal(SIGTERM);
  auto ended = server.wait();
  EXPECT_EQ(ended.exit_code, 0) << ended.err;
  auto listed = run_server_command({"--store", fresh.location(), "runs", "flagged"});
  EXPECT_EQ(listed.exit_code, 0);
  // Compares the start of the output only. The user, ticket, score and state are fixed, while the
  // wording of the reason is left to the real checker.
  EXPECT_EQ(listed.out.rfind("ann\t" + ticket + "\t3930\tunreadable\t", 0), 0u) << listed.out;
}

}  // namespace
}  // namespace ak::server::test
