#include "sqlite_store.hpp"

#include <condition_variable>
#include <deque>
#include <functional>
#include <future>
#include <mutex>
#include <thread>

#include "migrations.hpp"
#include "sqlite_connection.hpp"

namespace ak::server {
namespace {

using sqlite::Bound;
using sqlite::Connection;
using sqlite::now_ms;

constexpr std::size_t kMaxBatch = 512;

constexpr const char* kFindUser =
    "SELECT code, user_id, banned, best_score, best_wave FROM users WHERE user_id = ?1";
constexpr const char* kInsertUser =
    "INSERT INTO users (user_id, created_at) VALUES (?1, ?2) ON CONFLICT (user_id) DO NOTHING";
constexpr const char* kSetBanned = "UPDATE users SET banned = ?2 WHERE user_id = ?1";
// A board report carries no wave: an upload of that same score then fills it in.
constexpr const char* kRaiseBest =
    "UPDATE users SET best_score = MAX(best_score, ?2),"
    " best_wave = CASE WHEN ?2 > best_score OR best_at IS NULL OR (?2 = best_score AND ?3 > best_wave)"
    " THEN ?3 ELSE best_wave END,"
    " best_at = CASE WHEN ?2 > best_score OR best_at IS NULL THEN ?4 ELSE best_at END"
    " WHERE user_id = ?1 AND banned = 0 RETURNING code";
constexpr const char* kSubmitBest =
    "UPDATE users SET best_score = MAX(best_score, ?2),"
    " best_at = CASE WHEN ?2 > best_score OR best_at IS NULL THEN ?3 ELSE best_at END"
    " WHERE user_id = ?1 AND banned = 0 RETURNING code";
constexpr const char* kInsertRun =
    "INSERT INTO runs (user_code, score, wave, created_at, run_id) VALUES (?1, ?2, ?3, ?4, ?5)";
// Only a user who may upload sees a repeat as one; the others get their usual refusal.
constexpr const char* kSeenRun =
    "SELECT 1 FROM runs r JOIN users u ON u.code = r.user_code"
    " WHERE u.user_id = ?1 AND u.banned = 0 AND r.run_id = ?2";
constexpr const char* kListUsers =
    "SELECT code, user_id, banned, best_score, best_wave FROM users ORDER BY code";
constexpr const char* kTop =
    "SELECT user_id, best_score, best_wave FROM users WHERE best_at IS NOT NULL AND banned = 0"
    " ORDER BY best_score DESC, best_at, code LIMIT ?1";
constexpr const char* kRankOf =
    "SELECT u.user_id, u.best_score, u.best_wave, (SELECT COUNT(*) FROM users o WHERE o.best_at IS NOT NULL"
    " AND o.banned = 0 AND o.best_score > u.best_score) FROM users u"
    " WHERE u.user_id = ?1 AND u.best_at IS NOT NULL AND u.banned = 0";
constexpr const char* kRunCount =
    "SELECT COUNT(*) FROM runs r JOIN users u ON u.code = r.user_code WHERE u.user_id = ?1";
constexpr const char* kVersion = "SELECT COALESCE(MAX(version), 0) FROM schema_migrations";
constexpr const char* kRecordVersion = "INSERT INTO schema_migrations (version, applied_at) VALUES (?1, ?2)";

Result<std::optional<UserRecord>> find_user_on(Connection& conn, std::string_view id) {
  AK_PREPARE(conn, q, kFindUser);
  q.text(1, id);
  int rc = q.step();
  if (rc == SQLITE_DONE) return std::optional<UserRecord>{};
  if (rc != SQLITE_ROW) return Error{"sqlite: " + conn.last_error()};
  return std::optional<UserRecord>{
      UserRecord{q.col_int(0), q.col_text(1), q.col_int(2) != 0, q.col_int(3), q.col_int(4)}};
}

class SqliteStore final : public Store {
 public:
  explicit SqliteStore(std::string path, std::unique_ptr<Connection> writer)
      : path_(std::move(path)), writer_conn_(std::move(writer)) {
    writer_ = std::thread([this] { write_loop(); });
  }

  ~SqliteStore() override {
    {
      std::lock_guard lock(queue_mutex_);
      stopping_ = true;
    }
    queue_cv_.notify_all();
    writer_.join();
  }

  Status migrate() override {
    return write([](Connection& c) -> Status { return apply_migrations(c); });
  }

  Result<int> schema_version() override {
    auto conn = borrow();
    if (!conn) return conn.error();
    AK_PREPARE(*conn->get(), q, kVersion);
    if (q.step() != SQLITE_ROW) return Error{"sqlite: " + conn->get()->last_error()};
    return static_cast<int>(q.col_int(0));
  }

  bool reads_are_local() const override { return true; }

  std::shared_ptr<void> share_reads() override {
    if (held_.store) return nullptr;  // already inside a shared batch
    // Never waits: only a connection already open (opening one reads the file, which can
    // wait for a lock), and only if the read lock is free at once; otherwise the caller reads
    // elsewhere, and the connection that read opens joins the pool.
    auto lease = borrow_open();
    if (!lease) return nullptr;
    if (!lease->get()->begin_read_now()) return nullptr;
    return std::make_shared<SharedReads>(*this, std::move(*lease));
  }

  Result<std::optional<UserRecord>> find_user(std::string_view id) override {
    auto conn = borrow();
    if (!conn) return conn.error();
    return find_user_on(*conn->get(), id);
  }

  Result<Registration> register_user(std::string_view id) override {
    Registration out;
    std::string key(id);
    auto st = write([&](Connection& c) -> Status {
      AK_PREPARE(c, ins, kInsertUser);
      ins.text(1, key).integer(2, now_ms());
      if (ins.step() != SQLITE_DONE) return Error{"sqlite: " + c.last_error()};
      out.created = c.changes() == 1;
      auto found = find_user_on(c, key);
      if (!found) return found.error();
      if (!found->has_value()) return Error{"user vanished"};
      out.user = **found;
      return ok_status();
    });
    if (!st) return st.error();
    return out;
  }

  Result<bool> set_banned(std::string_view id, bool banned) override {
    bool matched = false;
    auto st = write([&](Connection& c) -> Status {
      AK_PREPARE(c, q, kSetBanned);
      q.text(1, id).integer(2, banned ? 1 : 0);
      if (q.step() != SQLITE_DONE) return Error{"sqlite: " + c.last_error()};
      matched = c.changes() == 1;
      return ok_status();
    });
    if (!st) return st.error();
    return matched;
  }

  Result<RunOutcome> record_run(std::string_view id, std::int64_t score, std::int64_t wave,
                                std::string_view run_id) override {
    RunOutcome outcome = RunOutcome::Stored;
    auto st = write([&](Connection& c) { return record_run_on(c, id, score, wave, run_id, outcome); });
    if (!st) return st.error();
    return outcome;
  }

  bool writes_queue() const override { return true; }

  void record_run_then(std::string_view id, std::int64_t score, std::int64_t wave, std::string_view run_id,
                       RunDone done) override {
    auto outcome = std::make_shared<RunOutcome>(RunOutcome::Stored);
    write_then([id = std::string(id), score, wave, run_id = std::string(run_id),
                outcome](Connection& c) { return record_run_on(c, id, score, wave, run_id, *outcome); },
               [outcome, done = std::move(done)](Status st) {
                 if (!st) return done(st.error());
                 done(*outcome);
               });
  }

  Result<RunOutcome> submit_best(std::string_view id, std::int64_t score) override {
    RunOutcome outcome = RunOutcome::Stored;
    auto st = write([&](Connection& c) -> Status {
      AK_PREPARE(c, q, kSubmitBest);
      q.text(1, id).integer(2, score).integer(3, now_ms());
      int rc = q.step();
      if (rc == SQLITE_ROW)
        return q.step() == SQLITE_DONE ? ok_status() : Status(Error{"sqlite: " + c.last_error()});
      if (rc != SQLITE_DONE) return Error{"sqlite: " + c.last_error()};
      auto found = find_user_on(c, id);
      if (!found) return found.error();
      outcome = found->has_value() ? RunOutcome::Banned : RunOutcome::UnknownUser;
      return ok_status();
    });
    if (!st) return st.error();
    return outcome;
  }

  Result<std::vector<UserRecord>> list_users() override {
    auto conn = borrow();
    if (!conn) return conn.error();
    AK_PREPARE(*conn->get(), q, kListUsers);
    std::vector<UserRecord> rows;
    int rc;
    while ((rc = q.step()) == SQLITE_ROW)
      rows.push_back({q.col_int(0), q.col_text(1), q.col_int(2) != 0, q.col_int(3), q.col_int(4)});
    if (rc != SQLITE_DONE) return Error{"sqlite: " + conn->get()->last_error()};
    return rows;
  }

  Result<std::vector<RankedScore>> top_scores(int limit) override {
    auto conn = borrow();
    if (!conn) return conn.error();
    AK_PREPARE(*conn->get(), q, kTop);
    q.integer(1, limit);
    std::vector<RankedScore> rows;
    int rc;
    while ((rc = q.step()) == SQLITE_ROW) rows.push_back({0, q.col_text(0), q.col_int(1), q.col_int(2)});
    if (rc != SQLITE_DONE) return Error{"sqlite: " + conn->get()->last_error()};
    assign_ranks(rows);
    return rows;
  }

  Result<std::optional<RankedScore>> rank_of(std::string_view id) override {
    auto conn = borrow();
    if (!conn) return conn.error();
    AK_PREPARE(*conn->get(), q, kRankOf);
    q.text(1, id);
    int rc = q.step();
    if (rc == SQLITE_DONE) return std::optional<RankedScore>{};
    if (rc != SQLITE_ROW) return Error{"sqlite: " + conn->get()->last_error()};
    return std::optional<RankedScore>{
        RankedScore{q.col_int(3) + 1, q.col_text(0), q.col_int(1), q.col_int(2)}};
  }

  Result<std::int64_t> run_count(std::string_view id) override {
    auto conn = borrow();
    if (!conn) return conn.error();
    AK_PREPARE(*conn->get(), q, kRunCount);
    q.text(1, id);
    if (q.step() != SQLITE_ROW) return Error{"sqlite: " + conn->get()->last_error()};
    return q.col_int(0);
  }

  static Status record_run_on(Connection& c, std::string_view id, std::int64_t score, std::int64_t wave,
                              std::string_view run_id, RunOutcome& outcome) {
    std::int64_t at = now_ms();
    std::int64_t code = 0;
    // One writer runs every write, so nothing can store the same run between this check
    // and the insert below.
    if (!run_id.empty()) {
      AK_PREPARE(c, seen, kSeenRun);
      seen.text(1, id).text(2, run_id);
      int rc = seen.step();
      if (rc == SQLITE_ROW) {
        outcome = RunOutcome::Repeated;
        return ok_status();
      }
      if (rc != SQLITE_DONE) return Error{"sqlite: " + c.last_error()};
    }
    {
      AK_PREPARE(c, raise, kRaiseBest);
      raise.text(1, id).integer(2, score).integer(3, wave).integer(4, at);
      int rc = raise.step();
      if (rc == SQLITE_DONE) {
        auto found = find_user_on(c, id);
        if (!found) return found.error();
        outcome = found->has_value() ? RunOutcome::Banned : RunOutcome::UnknownUser;
        return ok_status();
      }
      if (rc != SQLITE_ROW) return Error{"sqlite: " + c.last_error()};
      code = raise.col_int(0);
      if (raise.step() != SQLITE_DONE) return Error{"sqlite: " + c.last_error()};
    }
    AK_PREPARE(c, run, kInsertRun);
    run.integer(1, code).integer(2, score).integer(3, wave).integer(4, at);
    if (!run_id.empty()) run.text(5, run_id);  // unbound is NULL: a run without an id
    if (run.step() != SQLITE_DONE) return Error{"sqlite: " + c.last_error()};
    return ok_status();
  }

  static Status apply_migrations(Connection& c) {
    if (auto st = c.exec("CREATE TABLE IF NOT EXISTS schema_migrations ("
                         " version INTEGER PRIMARY KEY, applied_at INTEGER NOT NULL)");
        !st)
      return st;
    AK_PREPARE(c, v, kVersion);
    if (v.step() != SQLITE_ROW) return Error{"sqlite: " + c.last_error()};
    auto current = v.col_int(0);
    for (const auto& m : sqlite_migrations()) {
      if (m.version <= current) continue;
      if (auto st = c.exec(m.sql); !st) return st;
      AK_PREPARE(c, rec, kRecordVersion);
      rec.integer(1, m.version).integer(2, now_ms());
      if (rec.step() != SQLITE_DONE) return Error{"sqlite: " + c.last_error()};
    }
    return ok_status();
  }

 private:
  // A reader connection lent to one caller and handed back to the pool afterwards; or,
  // inside share_reads, the thread's shared one, which stays with its SharedReads.
  class Lease {
   public:
    Lease(SqliteStore& store, std::unique_ptr<Connection> conn)
        : store_(&store), owned_(std::move(conn)), conn_(owned_.get()) {}
    explicit Lease(Connection& shared) : store_(nullptr), conn_(&shared) {}
    Lease(Lease&&) = default;
    ~Lease() {
      if (owned_) store_->give_back(std::move(owned_));
    }
    Connection* get() { return conn_; }

   private:
    SqliteStore* store_;
    std::unique_ptr<Connection> owned_;
    Connection* conn_;
  };

  // One read transaction over a batch of this thread's reads; ends it when the batch is done.
  class SharedReads {
   public:
    SharedReads(const SqliteStore& store, Lease lease) : lease_(std::move(lease)) {
      held_ = {&store, lease_.get()};
    }
    ~SharedReads() {
      held_ = {};
      (void)lease_.get()->run("COMMIT");
    }
    SharedReads(const SharedReads&) = delete;
    SharedReads& operator=(const SharedReads&) = delete;

   private:
    Lease lease_;
  };

  // The SharedReads open on this thread, if any: between the two ends of one batch.
  struct Held {
    const SqliteStore* store = nullptr;
    Connection* conn = nullptr;
  };
  static thread_local Held held_;

  // A pooled connection, or none when every one is lent out.
  std::optional<Lease> borrow_open() {
    std::lock_guard lock(pool_mutex_);
    if (pool_.empty()) return std::nullopt;
    auto conn = std::move(pool_.back());
    pool_.pop_back();
    return Lease(*this, std::move(conn));
  }

  Result<Lease> borrow() {
    if (held_.store == this) return Lease(*held_.conn);
    if (auto pooled = borrow_open()) return std::move(*pooled);
    auto conn = Connection::open(path_);
    if (!conn) return conn.error();
    return Lease(*this, std::move(*conn));
  }

  void give_back(std::unique_ptr<Connection> conn) {
    std::lock_guard lock(pool_mutex_);
    pool_.push_back(std::move(conn));
  }

  struct WriteJob {
    std::function<Status(Connection&)> body;
    std::function<void(Status)> done;  // on the writer, once the batch is committed (or failed)
  };

  Status write(std::function<Status(Connection&)> body) {
    std::promise<Status> result;
    auto done = result.get_future();
    write_then(std::move(body), [&result](Status st) { result.set_value(std::move(st)); });
    return done.get();
  }

  void write_then(std::function<Status(Connection&)> body, std::function<void(Status)> done) {
    {
      std::lock_guard lock(queue_mutex_);
      if (!stopping_) {
        queue_.push_back({std::move(body), std::move(done)});
        done = nullptr;
      }
    }
    if (done) return done(Error{"store is closing"});
    queue_cv_.notify_one();
  }

  void write_loop() {
    for (;;) {
      std::deque<WriteJob> batch;
      {
        std::unique_lock lock(queue_mutex_);
        queue_cv_.wait(lock, [&] { return stopping_ || !queue_.empty(); });
        if (queue_.empty()) return;  // stopping with nothing left to write
        while (!queue_.empty() && batch.size() < kMaxBatch) {
          batch.push_back(std::move(queue_.front()));
          queue_.pop_front();
        }
      }
      run_batch(batch);
    }
  }

  // One transaction for the whole batch; each job in its own savepoint so a failing job
  // rolls back alone. Nobody hears back before COMMIT has returned.
  void run_batch(std::deque<WriteJob>& batch) {
    Connection& c = *writer_conn_;
    if (auto st = c.exec("BEGIN IMMEDIATE"); !st) {
      for (auto& job : batch) job.done(st);
      return;
    }
    std::vector<Status> results;
    results.reserve(batch.size());
    for (auto& job : batch) {
      (void)c.run("SAVEPOINT job");
      Status st = job.body(c);
      if (!st) (void)c.run("ROLLBACK TO job");
      (void)c.run("RELEASE job");
      results.push_back(std::move(st));
    }
    if (auto st = c.exec("COMMIT"); !st) {
      (void)c.exec("ROLLBACK");
      for (auto& job : batch) job.done(st);
      return;
    }
    for (std::size_t i = 0; i < batch.size(); ++i) batch[i].done(std::move(results[i]));
  }

  std::string path_;
  std::unique_ptr<Connection> writer_conn_;

  std::mutex pool_mutex_;
  std::vector<std::unique_ptr<Connection>> pool_;

  std::mutex queue_mutex_;
  std::condition_variable queue_cv_;
  std::deque<WriteJob> queue_;
  bool stopping_ = false;
  std::thread writer_;
};

thread_local SqliteStore::Held SqliteStore::held_;

}  // namespace

Result<std::unique_ptr<Store>> open_sqlite_store(const std::string& path) {
  if (path.empty()) return Error{"sqlite store needs a file path"};
  auto writer = Connection::open(path);
  if (!writer) return writer.error();
  return std::unique_ptr<Store>(std::make_unique<SqliteStore>(path, std::move(*writer)));
}

}  // namespace ak::server
