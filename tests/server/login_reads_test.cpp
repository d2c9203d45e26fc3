// Where a login check reads the store: on SQLite the I/O thread that read the request answers
// it from a read begun without waiting, and only when that read cannot begin at once does the
// check go to the pool, where waiting is harmless.
#include <libpq-fe.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <mutex>
#include <set>
#include <thread>

#include "support.hpp"

namespace ak::server::test {
namespace {

// Passes every call to a real store and notes which threads opened shared reads and which
// looked users up; can refuse to open the shared read, as a store whose lock is taken would.
class WatchedStore final : public Store {
 public:
  // Keeps a reference and does not own the inner store, which must outlive this one; the tests
  // declare it first.
  WatchedStore(Store& inner, bool reads_begin) : inner_(inner), reads_begin_(reads_begin) {}

  Result<void> migrate() override { return inner_.migrate(); }
  Result<int> schema_version() override { return inner_.schema_version(); }
  bool reads_are_local() const override { return inner_.reads_are_local(); }
  // The thread is noted before the answer is chosen, so a refused attempt counts as well. A null
  // pointer stands for a read that cannot begin at once.
  std::shared_ptr<void> share_reads() override {
    note(loop_threads_);
    return reads_begin_ ? inner_.share_reads() : nullptr;
  }
  // Notes the thread that does the lookup, so a test can compare it with the threads that asked
  // for shared reads.
  Result<std::optional<UserRecord>> find_user(std::string_view id) override {
    note(reader_threads_);
    return inner_.find_user(id);
  }
  // Null unless a test asks for the real thing. With null the login checks on PostgreSQL come
  // through find_users, where they can be counted.
  std::unique_ptr<LoopReads> loop_reads(boost::asio::io_context& loop) override {
    return pass_loop_reads_ ? inner_.loop_reads(loop) : nullptr;
  }
  // Call before the server is built: the flag is read without a lock.
  void pass_loop_reads() { pass_loop_reads_ = true; }
  Result<std::vector<std::optional<UserRecord>>> find_users(const std::vector<std::string>& ids) override {
    {
      // The lock covers the counters alone and is released before the sleep, so a slow batch does
      // not hold up other threads that want to note or read something.
      std::lock_guard lock(mutex_);
      ++batches_;
      // Counts the ids as they were passed, repeats included.
      batched_ids_ += ids.size();
    }
    std::this_thread::sleep_for(batch_delay_);  // a slow network: others arrive meanwhile
    return inner_.find_users(ids);
  }
  // From here on, calls are handed over with their arguments and nothing is noted. When Store
  // gains a method, forward it here too; if it had a default body, this class would quietly use
  // that instead of the inner store's.
  Result<Registration> register_user(std::string_view id, std::string_view key_hash) override {
    return inner_.register_user(id, key_hash);
  }
  Result<bool> set_key_hash(std::string_view id, std::string_view key_hash) override {
    return inner_.set_key_hash(id, key_hash);
  }
  Result<bool> clear_key_hash(std::string_view id) override { return inner_.clear_key_hash(id); }
  Result<bool> rename_user(std::string_view from, std::string_view to) override {
    return inner_.rename_user(from, to);
  }
  Result<bool> set_banned(std::string_view id, bool banned) override { return inner_.set_banned(id, banned); }
  Result<RunOutcome> record_run(std::string_view id, std::int64_t score, std::int64_t wave,
                                std::string_view run_id) override {
    return inner_.record_run(id, score, wave, run_id);
  }
  void record_run_then(std::string_view id, std::int64_t score, std::int64_t wave, std::string_view run_id,
                       RunDone done) override {
    // The callback is moved on, so the inner store is the one to call it and this wrapper sees
    // nothing of the outcome.
    inner_.record_run_then(id, score, wave, run_id, std::move(done));
  }
  bool writes_queue() const override { return inner_.writes_queue(); }
  Result<RunOutcome> submit_best(std::string_view id, std::int64_t score) override {
    return inner_.submit_best(id, score);
  }
  Result<std::vector<UserRecord>> list_users() override { return inner_.list_users(); }
  Result<std::vector<RankedScore>> top_scores(int limit) override { return inner_.top_scores(limit); }
  Result<std::optional<RankedScore>> board_entry_of(std::string_view id) override {
    return inner_.board_entry_of(id);
  }
  Result<std::int64_t> run_count(std::string_view id) override { return inner_.run_count(id); }
  Result<std::vector<RankedScore>> top_verified(int limit) override { return inner_.top_verified(limit); }
  Result<BoardChanges> board_changes(std::int64_t horizon) override { return inner_.board_changes(horizon); }
  Result<DayChanges> day_changes(std::int64_t horizon) override { return inner_.day_changes(horizon); }
  Result<std::vector<DayRow>> day_rows(std::int64_t day) override { return inner_.day_rows(day); }
  Result<std::vector<RankedScore>> top_of_day(std::int64_t day, int limit) override {
    return inner_.top_of_day(day, limit);
  }
  Result<std::optional<RankedScore>> day_entry_of(std::int64_t day, std::string_view id) override {
    return inner_.day_entry_of(day, id);
  }
  Result<std::optional<RankedScore>> verified_entry_of(std::string_view id) override {
    return inner_.verified_entry_of(id);
  }
  Result<KeptReplay> keep_replay(std::string_view id, std::string_view run_id, std::string_view bytes,
                                 const ReplayBounds& bounds) override {
    return inner_.keep_replay(id, run_id, bytes, bounds);
  }
  Result<bool> park_replay(std::int64_t run, std::string_view reason) override {
    return inner_.park_replay(run, reason);
  }
  Result<void> unpark_replays() override { return inner_.unpark_replays(); }
  Result<std::int64_t> drop_flagged_bytes(std::int64_t before) override {
    return inner_.drop_flagged_bytes(before);
  }
  Result<std::int64_t> replay_bytes(std::string_view id) override { return inner_.replay_bytes(id); }
  Result<std::vector<PendingReplay>> unchecked_replays(WaitingCursor after, std::int64_t round_start,
                                                       int limit) override {
    return inner_.unchecked_replays(after, round_start, limit);
  }
  Result<bool> set_verdict(std::int64_t run, ReplayState state, std::string_view reason,
                           const CheckedPlay& play) override {
    return inner_.set_verdict(run, state, reason, play);
  }
  Result<std::string> run_secret(std::string_view fresh) override { return inner_.run_secret(fresh); }
  Result<std::vector<FlaggedRun>> flagged_runs() override { return inner_.flagged_runs(); }
  Result<std::optional<ReplayState>> replay_state(std::string_view id, std::string_view run_id) override {
    return inner_.replay_state(id, run_id);
  }
  Result<std::optional<WatchableRun>> verified_replay(std::string_view run_id) override {
    return inner_.verified_replay(run_id);
  }
  Result<std::optional<WatchableRun>> best_verified_run(std::optional<std::int64_t> day) override {
    return inner_.best_verified_run(day);
  }
  Result<std::vector<std::pair<std::string, std::string>>> verified_run_ids(
      const std::vector<std::string>& ids, std::optional<std::int64_t> day) override {
    return inner_.verified_run_ids(ids, day);
  }

  // Clears the two thread sets so that warm-up calls do not count; the batch counters stay as they
  // are.
  void forget_threads() {
    std::lock_guard lock(mutex_);
    loop_threads_.clear();
    reader_threads_.clear();
  }
  // Returns a copy made under the lock, so the test can look at it while server threads go on
  // adding to the original.
  std::set<std::thread::id> loop_threads() {
    std::lock_guard lock(mutex_);
    return loop_threads_;
  }
  std::set<std::thread::id> reader_threads() {
    std::lock_guard lock(mutex_);
    return reader_threads_;
  }
  // Like the other settings it is not guarded by the mutex, so set it before the server starts.
  void delay_batches(std::chrono::milliseconds delay) { batch_delay_ = delay; }
  // Both numbers are read under one lock and so belong together: first the batches, then the ids
  // in them.
  std::pair<std::size_t, std::size_t> batches_and_ids() {
    std::lock_guard lock(mutex_);
    return {batches_, batched_ids_};
  }

 private:
  // Takes whichever of the two sets is to be added to. Being a set, it keeps a thread once however
  // many calls it makes.
  void note(std::set<std::thread::id>& threads) {
    std::lock_guard lock(mutex_);
    threads.insert(std::this_thread::get_id());
  }

  Store& inner_;
  bool reads_begin_;
  // Guards the two thread sets and the two counters. The flags and the delay are set up by the
  // test before any server thread reads them.
  std::mutex mutex_;
  std::set<std::thread::id> loop_threads_;
  std::set<std::thread::id> reader_threads_;
  bool pass_loop_reads_ = false;
  std::chrono::milliseconds batch_delay_{0};
  std::size_t batches_ = 0;
  std::size_t batched_ids_ = 0;
};

TEST(LoginReads, AndRecordsAreAnsweredOnTheIoThreadUnlessTheReadCannotBeginAtOnce) {
  struct Case {
    const char* what;
    bool on_io_threads;
    bool reads_begin;
  };
  // The three cases are a shared read that begins, one that is refused, and a server told to send
  // all calls to the pool. In the last the store would allow shared reads, so an empty set of loop
  // threads is the server's choice.
  for (auto [what, on_io_threads, reads_begin] :
       {Case{"the shared read begins", true, true}, Case{"the shared read cannot begin", true, false},
        Case{"every call on the pool", false, true}}) {
    SCOPED_TRACE(what);
    FreshStore fresh(StoreKind::Sqlite);
    auto inner = fresh.open();
    ASSERT_TRUE(inner);
    ASSERT_TRUE(inner->register_user("ann").ok());
    ASSERT_TRUE(inner->register_user("bob").ok());
    ASSERT_TRUE(inner->set_banned("bob", true).ok());
    WatchedStore store(*inner, reads_begin);
    ServerConfig config = test_config();
    config.http.io_threads = 1;  // one loop: the thread that opens shared reads is the I/O thread
    config.http.answer_on_io_threads = on_io_threads;
    TestServer server(store, config);

    auto client = server.client();
    // All requests go over one connection, so reconnecting does not enter into it.
    client.set_keep_alive(true);
    // The store's first reader connection is opened where opening may wait: on the pool.
    ASSERT_TRUE(client.Post("/LoginCheck.php", form({{"GameCode", "1"}, {"UserId", "ann"}}),
                            "application/x-www-form-urlencoded"));
    // The warm-up login above may have read on the pool. Its threads are dropped here, since they
    // would spoil the comparison at the end.
    store.forget_threads();
    // In the first round "new" is unknown and gets registered; in the two after it is an ordinary
    // known user. The answer is "0" each time, while the banned bob gets "1".
    for (int round = 0; round < 3; ++round) {
      for (auto [id, wanted] : {std::pair{"ann", "0"}, {"bob", "1"}, {"new", "0"}}) {
        auto res = client.Post("/LoginCheck.php", form({{"GameCode", "1"}, {"UserId", id}}),
                               "application/x-www-form-urlencoded");
        ASSERT_TRUE(res) << id;
        EXPECT_EQ(res->status, 200) << id;
        EXPECT_EQ(res->body, wanted) << id << " in round " << round;
      }
      // The user's record only reads too, and goes the same way.
      auto data = client.Post("/DataResponse.php",
                              form({{"GameCode", "1"}, {"ReqData", "UserData"}, {"UserId", "ann"}}),
                              "application/x-www-form-urlencoded");
      ASSERT_TRUE(data);
      EXPECT_EQ(data->status, 200);
      EXPECT_NE(data->body.find("\"uID\":\"ann\""), std::string::npos) << data->body;
    }
    // Asks the inner store directly. Through the wrapper this lookup would add the test's own
    // thread to the readers.
    auto new_user = inner->find_user("new");
    ASSERT_TRUE(new_user.ok());
    EXPECT_TRUE(new_user->has_value()) << "the first login registered the new user";

    auto loop = store.loop_threads();
    auto readers = store.reader_threads();
    ASSERT_FALSE(readers.empty());
    if (!on_io_threads) {
      EXPECT_TRUE(loop.empty()) << "no shared read is opened when every call goes to the pool";
      continue;
    }
    // There is one I/O thread and attempts are noted even when refused, so both remaining cases
    // must show exactly one thread.
    ASSERT_EQ(loop.size(), 1u) << "every login check and record first tries the I/O thread's shared read";
    if (reads_begin) {
      // Equality is the strict check: a single lookup on a pool thread would add a second id to
      // readers.
      EXPECT_EQ(readers, loop) << "the I/O thread read every known user itself";
    } else {
      // With the shared read refused, the lookups must come from other threads. The loop may ask,
      // but it must not go on to read.
      EXPECT_FALSE(readers.count(*loop.begin())) << "a read that might wait never ran on the I/O thread";
    }
  }
}

// On PostgreSQL every read crosses the network: the login checks that arrive in one turn of
// a loop are looked up together, one query for the lot, and each still gets its own answer.
TEST(LoginReads, OnPostgresAreLookedUpTogether) {
  FreshStore fresh(StoreKind::Postgres);
  AK_REQUIRE_STORE(fresh);
  auto inner = fresh.open();
  ASSERT_TRUE(inner);
  ASSERT_TRUE(inner->register_user("ann").ok());
  give_key(*inner, "ann");  // a user with a key: the login only reads
  ASSERT_TRUE(inner->register_user("bob").ok());
  ASSERT_TRUE(inner->set_banned("bob", true).ok());
  WatchedStore store(*inner, true);
  // While one batch sleeps for 100 ms the other requests arrive and collect, which makes the
  // grouping visible on a fast local database too.
  store.delay_batches(std::chrono::milliseconds(100));
  ServerConfig config = test_config();
  // With a single loop all connections end up in the same place, so their checks can be gathered
  // together.
  config.http.io_threads = 1;
  TestServer server(store, config);

  struct Ask {
    std::string body;
    const char* wanted;  // the start of the answer
  };
  std::vector<Ask> asks;
  // Eight rounds of three give 24 well-formed checks, with ann and bob eight times each and eight
  // different new ids. The refused one below makes 25.
  for (int i = 0; i < 8; ++i) {
    asks.push_back({"GameCode=1&UserId=ann", "HTTP/1.1 200 OK"});
    asks.push_back({"GameCode=1&UserId=bob", "HTTP/1.1 200 OK"});
    asks.push_back({"GameCode=1&UserId=new" + std::to_string(i), "HTTP/1.1 200 OK"});
  }
  asks.push_back({"GameCode=2&UserId=ann", "HTTP/1.1 400"});  // refused alone, the rest unharmed
  std::vector<int> fds;
  // All connections are opened before anything is sent, so the time spent connecting does not
  // spread the requests out.
  for (std::size_t i = 0; i < asks.size(); ++i) {
    int fd = connect_to(server.port());
    ASSERT_GE(fd, 0);
    fds.push_back(fd);
  }
  // Every request is on its way before the server answers any.
  for (std::size_t i = 0; i < asks.size(); ++i) {
    std::string request =
        "POST /LoginCheck.php HTTP/1.1\r\nHost: x\r\nConnection: close\r\n"
        "Content-Type: application/x-www-form-urlencoded\r\nContent-Length: " +
        std::to_string(asks[i].body.size()) + "\r\n\r\n" + asks[i].body;
    // MSG_NOSIGNAL turns a connection closed by the server into a failed check here, where
    // otherwise SIGPIPE would kill the whole test program.
    ASSERT_EQ(::send(fds[i], request.data(), request.size(), MSG_NOSIGNAL),
              static_cast<ssize_t>(request.size()));
  }
  for (std::size_t i = 0; i < asks.size(); ++i) {
    std::string answer;
    char buf[1024];
    // Reads until the server closes, which the request asked for with Connection: close, so the
    // answer's length need not be worked out.
    for (ssize_t n; (n = ::recv(fds[i], buf, sizeof buf, 0)) > 0;)
      answer.append(buf, static_cast<std::size_t>(n));
    ::close(fds[i]);
    // rfind with position 0 can match at the very start alone, so this is a test for a prefix.
    EXPECT_EQ(answer.rfind(asks[i].wanted, 0), 0u) << asks[i].body << ": " << answer;
    // The body follows the blank line, so the ending is checked with it: a lone "1" could also be
    // the tail of some longer body.
    if (asks[i].body.find("UserId=bob") != std::string::npos) {
      EXPECT_TRUE(answer.ends_with("\r\n\r\n1")) << answer;
    }
    // The search includes GameCode=1 because the refused request also names ann, and its 400
    // answer does not end in "0".
    if (asks[i].body.find("GameCode=1&UserId=ann") != std::string::npos) {
      EXPECT_TRUE(answer.ends_with("\r\n\r\n0")) << answer;
    }
  }
  auto [batches, ids] = store.batches_and_ids();
  // 25 requests less the refused one make 24 ids. Repeats count, so merging the eight checks for
  // ann into one id would fail here.
  EXPECT_EQ(ids, asks.size() - 1) << "every well-formed check was looked up in a batch";
  EXPECT_LE(batches, 6u) << "checks that arrived while others were looked up went together";
  // Must be read before any lookup through the wrapper by the test itself; the one below goes to
  // the inner store for that reason.
  EXPECT_TRUE(store.reader_threads().empty()) << "no check was looked up on its own";
  auto registered = inner->find_user("new3");
  ASSERT_TRUE(registered.ok());
  EXPECT_TRUE(registered->has_value()) << "a new id is still registered at its first login";
}

// Where the store can, each loop reads the rows itself over a connection of its own, without
// blocking and without the pool; a lost connection sends its checks to the pool, unanswered by none.
TEST(LoginReads, OnPostgresAreReadByTheLoopAndSurviveItsConnection) {
  FreshStore fresh(StoreKind::Postgres);
  AK_REQUIRE_STORE(fresh);
  auto inner = fresh.open();
  ASSERT_TRUE(inner);
  ASSERT_TRUE(inner->register_user("ann").ok());
  WatchedStore store(*inner, true);
  // Comes before the server is built, so that its loops are given the real loop reads and not
  // null.
  store.pass_loop_reads();
  ServerConfig config = test_config();
  config.http.io_threads = 1;
  TestServer server(store, config);
  auto client = server.client();
  // Turns any failure, be it no answer or another status, into the text "failed", so callers can
  // compare with the expected body and need not stop the test.
  auto login = [&](const char* id) {
    auto res = client.Post("/LoginCheck.php", form({{"GameCode", "1"}, {"UserId", id}}),
                           "application/x-www-form-urlencoded");
    return res && res->status == 200 ? res->body : std::string("failed");
  };
  for (int i = 0; i < 5; ++i) EXPECT_EQ(login("ann"), "0");
  // No batch means find_users was not called, so the five logins did not take the route of the
  // batch test above.
  EXPECT_EQ(store.batches_and_ids().first, 0u) << "the loop read every row itself";
  EXPECT_EQ(login("newcomer"), "0") << "a registration still goes to the pool";

  // Every connection of the test database is cut, the loop's among them.
  std::string error;
  PGconn* admin = PQconnectdb(fresh.location().c_str());
  // Checked first, because without this connection nothing would be cut and the rest would prove
  // nothing.
  ASSERT_EQ(PQstatus(admin), CONNECTION_OK) << PQerrorMessage(admin);
  PQclear(PQexec(admin,
                 "SELECT pg_terminate_backend(pid) FROM pg_stat_activity"
                 " WHERE datname = current_database() AND pid <> pg_backend_pid()"));
  PQfinish(admin);
  // The pool's own stale connections may each fail once (503); then every check is answered.
  int answered = 0;
  // Each success adds one and failures add nothing. The loop ends at five successes or after 40
  // tries, so a server that does not recover fails the check below instead of looping on.
  for (int i = 0; i < 40 && answered < 5; ++i) answered += login("ann") == "0";
  EXPECT_EQ(answered, 5);
  // The count was zero before the cut, so any batch now shows that checks took the other way after
  // the loop lost its connection.
  EXPECT_GT(store.batches_and_ids().first, 0u) << "the loop's checks went to the pool";
}

}  // namespace
}  // namespace ak::server::test
