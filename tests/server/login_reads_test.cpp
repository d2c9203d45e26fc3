// Where a login check reads the store: on SQLite the I/O thread that read the request answers
// it from a read begun without waiting, and only when that read cannot begin at once does the
// check go to the pool, where waiting is harmless.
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
  WatchedStore(Store& inner, bool reads_begin) : inner_(inner), reads_begin_(reads_begin) {}

  Result<void> migrate() override { return inner_.migrate(); }
  Result<int> schema_version() override { return inner_.schema_version(); }
  bool reads_are_local() const override { return inner_.reads_are_local(); }
  std::shared_ptr<void> share_reads() override {
    note(loop_threads_);
    return reads_begin_ ? inner_.share_reads() : nullptr;
  }
  Result<std::optional<UserRecord>> find_user(std::string_view id) override {
    note(reader_threads_);
    return inner_.find_user(id);
  }
  Result<Registration> register_user(std::string_view id) override { return inner_.register_user(id); }
  Result<bool> set_banned(std::string_view id, bool banned) override { return inner_.set_banned(id, banned); }
  Result<RunOutcome> record_run(std::string_view id, std::int64_t score, std::int64_t wave,
                                std::string_view run_id) override {
    return inner_.record_run(id, score, wave, run_id);
  }
  void record_run_then(std::string_view id, std::int64_t score, std::int64_t wave, std::string_view run_id,
                       RunDone done) override {
    inner_.record_run_then(id, score, wave, run_id, std::move(done));
  }
  bool writes_queue() const override { return inner_.writes_queue(); }
  Result<RunOutcome> submit_best(std::string_view id, std::int64_t score) override {
    return inner_.submit_best(id, score);
  }
  Result<std::vector<UserRecord>> list_users() override { return inner_.list_users(); }
  Result<std::vector<RankedScore>> top_scores(int limit) override { return inner_.top_scores(limit); }
  Result<std::optional<RankedScore>> rank_of(std::string_view id) override { return inner_.rank_of(id); }
  Result<std::int64_t> run_count(std::string_view id) override { return inner_.run_count(id); }
  Result<std::vector<RankedScore>> top_verified(int limit) override { return inner_.top_verified(limit); }
  Result<std::optional<RankedScore>> verified_rank_of(std::string_view id) override {
    return inner_.verified_rank_of(id);
  }
  Result<KeptReplay> keep_replay(std::string_view id, std::string_view run_id,
                                 std::string_view bytes) override {
    return inner_.keep_replay(id, run_id, bytes);
  }
  Result<std::vector<PendingReplay>> unchecked_replays(std::int64_t after_run, std::int64_t uploaded_before,
                                                       int limit) override {
    return inner_.unchecked_replays(after_run, uploaded_before, limit);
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

  void forget_threads() {
    std::lock_guard lock(mutex_);
    loop_threads_.clear();
    reader_threads_.clear();
  }
  std::set<std::thread::id> loop_threads() {
    std::lock_guard lock(mutex_);
    return loop_threads_;
  }
  std::set<std::thread::id> reader_threads() {
    std::lock_guard lock(mutex_);
    return reader_threads_;
  }

 private:
  void note(std::set<std::thread::id>& threads) {
    std::lock_guard lock(mutex_);
    threads.insert(std::this_thread::get_id());
  }

  Store& inner_;
  bool reads_begin_;
  std::mutex mutex_;
  std::set<std::thread::id> loop_threads_;
  std::set<std::thread::id> reader_threads_;
};

TEST(LoginReads, AreAnsweredOnTheIoThreadUnlessTheReadCannotBeginAtOnce) {
  struct Case {
    const char* what;
    bool on_io_threads;
    bool reads_begin;
  };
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
    client.set_keep_alive(true);
    // The store's first reader connection is opened where opening may wait: on the pool.
    ASSERT_TRUE(client.Post("/LoginCheck.php", form({{"GameCode", "1"}, {"UserId", "ann"}}),
                            "application/x-www-form-urlencoded"));
    store.forget_threads();
    for (int round = 0; round < 3; ++round) {
      for (auto [id, wanted] : {std::pair{"ann", "0"}, {"bob", "1"}, {"new", "0"}}) {
        auto res = client.Post("/LoginCheck.php", form({{"GameCode", "1"}, {"UserId", id}}),
                               "application/x-www-form-urlencoded");
        ASSERT_TRUE(res) << id;
        EXPECT_EQ(res->status, 200) << id;
        EXPECT_EQ(res->body, wanted) << id << " in round " << round;
      }
    }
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
    ASSERT_EQ(loop.size(), 1u) << "every login check first tries the I/O thread's shared read";
    if (reads_begin) {
      EXPECT_EQ(readers, loop) << "the I/O thread read every known user itself";
    } else {
      EXPECT_FALSE(readers.count(*loop.begin())) << "a read that might wait never ran on the I/O thread";
    }
  }
}

}  // namespace
}  // namespace ak::server::test
