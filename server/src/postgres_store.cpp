#include "postgres_store.hpp"

#include <condition_variable>
#include <mutex>
#include <vector>

#include "migrations.hpp"
#include "postgres_connection.hpp"

namespace ak::server {
namespace {

using pg::Connection;
using pg::now_ms;
using pg::PgResult;
using pg::Query;

// Any fixed number: it only has to be the same in every process migrating this database.
constexpr Query kMigrationLock{"migration_lock", "SELECT pg_advisory_xact_lock(727001)"};

constexpr Query kFindUser{
    "find_user", "SELECT code, user_id, banned, best_score, best_wave FROM users WHERE user_id = $1"};
constexpr Query kInsertUser{"insert_user",
                            "INSERT INTO users (user_id, created_at) VALUES ($1, $2::bigint)"
                            " ON CONFLICT (user_id) DO NOTHING RETURNING code"};
constexpr Query kSetBanned{"set_banned",
                           "UPDATE users SET banned = $2::boolean WHERE user_id = $1 RETURNING code"};
// A board report carries no wave: an upload of that same score then fills it in.
constexpr Query kRecordRun{
    "record_run",
    "WITH u AS (UPDATE users SET best_score = GREATEST(best_score, $2::bigint),"
    " best_wave = CASE WHEN $2::bigint > best_score OR best_at IS NULL OR ($2::bigint = best_score AND "
    "$3::bigint > best_wave)"
    " THEN $3::bigint ELSE best_wave END,"
    " best_at = CASE WHEN $2::bigint > best_score OR best_at IS NULL THEN $4::bigint ELSE best_at END"
    " WHERE user_id = $1 AND NOT banned RETURNING code)"
    " INSERT INTO runs (user_code, score, wave, created_at) SELECT code, $2::bigint, $3::bigint, $4::bigint "
    "FROM u"
    " RETURNING id"};
// With a run id: the user's row locked first, so that concurrent uploads of one run from
// any number of processes are seen one after the other and stored once.
constexpr Query kLockUser{"lock_user", "SELECT code, banned FROM users WHERE user_id = $1 FOR UPDATE"};
constexpr Query kSeenRun{"seen_run", "SELECT 1 FROM runs WHERE user_code = $1::bigint AND run_id = $2"};
constexpr Query kRaiseBest{
    "raise_best",
    "UPDATE users SET best_score = GREATEST(best_score, $2::bigint),"
    " best_wave = CASE WHEN $2::bigint > best_score OR best_at IS NULL OR ($2::bigint = best_score AND "
    "$3::bigint > best_wave)"
    " THEN $3::bigint ELSE best_wave END,"
    " best_at = CASE WHEN $2::bigint > best_score OR best_at IS NULL THEN $4::bigint ELSE best_at END"
    " WHERE code = $1::bigint"};
constexpr Query kInsertRun{"insert_run",
                           "INSERT INTO runs (user_code, score, wave, created_at, run_id)"
                           " VALUES ($1::bigint, $2::bigint, $3::bigint, $4::bigint, $5)"};
constexpr Query kSubmitBest{
    "submit_best",
    "UPDATE users SET best_score = GREATEST(best_score, $2::bigint),"
    " best_at = CASE WHEN $2::bigint > best_score OR best_at IS NULL THEN $3::bigint ELSE best_at END"
    " WHERE user_id = $1 AND NOT banned RETURNING code"};
constexpr Query kListUsers{"list_users",
                           "SELECT code, user_id, banned, best_score, best_wave FROM users ORDER BY code"};
constexpr Query kTop{
    "top",
    "SELECT user_id, best_score, best_wave FROM users WHERE best_at IS NOT NULL AND NOT banned"
    " ORDER BY best_score DESC, best_at, code LIMIT $1::bigint"};
constexpr Query kRankOf{"rank_of",
                        "SELECT u.user_id, u.best_score, u.best_wave, (SELECT COUNT(*) FROM users o"
                        " WHERE o.best_at IS NOT NULL AND NOT o.banned AND o.best_score > u.best_score)"
                        " FROM users u WHERE u.user_id = $1 AND u.best_at IS NOT NULL AND NOT u.banned"};
constexpr Query kRunCount{
    "run_count", "SELECT COUNT(*) FROM runs r JOIN users u ON u.code = r.user_code WHERE u.user_id = $1"};
constexpr Query kVersion{"schema_version", "SELECT COALESCE(MAX(version), 0) FROM schema_migrations"};
constexpr Query kRecordVersion{
    "record_version", "INSERT INTO schema_migrations (version, applied_at) VALUES ($1::int, $2::bigint)"};

std::int64_t as_int(PGresult* r, int row, int col) {
  return std::stoll(PQgetvalue(r, row, col));
}
std::string as_text(PGresult* r, int row, int col) {
  return std::string(PQgetvalue(r, row, col), static_cast<std::size_t>(PQgetlength(r, row, col)));
}
bool as_bool(PGresult* r, int row, int col) {
  return PQgetvalue(r, row, col)[0] == 't';
}

UserRecord user_row(PGresult* r, int row) {
  return {as_int(r, row, 0), as_text(r, row, 1), as_bool(r, row, 2), as_int(r, row, 3), as_int(r, row, 4)};
}

class PostgresStore final : public Store {
 public:
  PostgresStore(std::string url, std::size_t pool_size) : url_(std::move(url)), max_(pool_size) {}

  Result<void> migrate() override {
    auto lease = borrow();
    if (!lease) return lease.error();
    Connection& c = *lease->get();
    if (auto st = c.exec("BEGIN"); !st) return st;
    auto st = migrate_in_transaction(c);
    if (!st) {
      (void)c.exec("ROLLBACK");
      return st;
    }
    return c.exec("COMMIT");
  }

  Result<int> schema_version() override {
    auto r = run(kVersion, {});
    if (!r) return r.error();
    return static_cast<int>(as_int(r->get(), 0, 0));
  }

  Result<std::optional<UserRecord>> find_user(std::string_view id) override {
    auto r = run(kFindUser, {std::string(id)});
    if (!r) return r.error();
    if (PQntuples(r->get()) == 0) return std::optional<UserRecord>{};
    return std::optional<UserRecord>{user_row(r->get(), 0)};
  }

  Result<Registration> register_user(std::string_view id) override {
    auto r = run(kInsertUser, {std::string(id), std::to_string(now_ms())});
    if (!r) return r.error();
    bool created = PQntuples(r->get()) == 1;
    auto found = find_user(id);
    if (!found) return found.error();
    if (!found->has_value()) return Error{"user vanished"};
    return Registration{**found, created};
  }

  Result<bool> set_banned(std::string_view id, bool banned) override {
    auto r = run(kSetBanned, {std::string(id), banned ? "true" : "false"});
    if (!r) return r.error();
    return PQntuples(r->get()) == 1;
  }

  Result<RunOutcome> record_run(std::string_view id, std::int64_t score, std::int64_t wave,
                                std::string_view run_id) override {
    if (!run_id.empty()) return record_identified_run(id, score, wave, run_id);
    auto r = run(kRecordRun,
                 {std::string(id), std::to_string(score), std::to_string(wave), std::to_string(now_ms())});
    if (!r) return r.error();
    if (PQntuples(r->get()) == 1) return RunOutcome::Stored;
    auto found = find_user(id);
    if (!found) return found.error();
    return found->has_value() ? RunOutcome::Banned : RunOutcome::UnknownUser;
  }

  Result<RunOutcome> submit_best(std::string_view id, std::int64_t score) override {
    auto r = run(kSubmitBest, {std::string(id), std::to_string(score), std::to_string(now_ms())});
    if (!r) return r.error();
    if (PQntuples(r->get()) == 1) return RunOutcome::Stored;
    auto found = find_user(id);
    if (!found) return found.error();
    return found->has_value() ? RunOutcome::Banned : RunOutcome::UnknownUser;
  }

  Result<std::vector<UserRecord>> list_users() override {
    auto r = run(kListUsers, {});
    if (!r) return r.error();
    std::vector<UserRecord> rows;
    for (int i = 0; i < PQntuples(r->get()); ++i) rows.push_back(user_row(r->get(), i));
    return rows;
  }

  Result<std::vector<RankedScore>> top_scores(int limit) override {
    auto r = run(kTop, {std::to_string(limit)});
    if (!r) return r.error();
    std::vector<RankedScore> rows;
    for (int i = 0; i < PQntuples(r->get()); ++i)
      rows.push_back({0, as_text(r->get(), i, 0), as_int(r->get(), i, 1), as_int(r->get(), i, 2)});
    assign_ranks(rows);
    return rows;
  }

  Result<std::optional<RankedScore>> rank_of(std::string_view id) override {
    auto r = run(kRankOf, {std::string(id)});
    if (!r) return r.error();
    if (PQntuples(r->get()) == 0) return std::optional<RankedScore>{};
    PGresult* p = r->get();
    return std::optional<RankedScore>{
        RankedScore{as_int(p, 0, 3) + 1, as_text(p, 0, 0), as_int(p, 0, 1), as_int(p, 0, 2)}};
  }

  Result<std::int64_t> run_count(std::string_view id) override {
    auto r = run(kRunCount, {std::string(id)});
    if (!r) return r.error();
    return as_int(r->get(), 0, 0);
  }

 private:
  Result<RunOutcome> record_identified_run(std::string_view id, std::int64_t score, std::int64_t wave,
                                           std::string_view run_id) {
    auto lease = borrow();
    if (!lease) return lease.error();
    Connection& c = *lease->get();
    if (auto st = c.exec("BEGIN"); !st) return st.error();
    auto outcome = record_identified_run_in_transaction(c, id, score, wave, run_id);
    if (!outcome) {
      (void)c.exec("ROLLBACK");
      return outcome;
    }
    if (auto st = c.exec("COMMIT"); !st) return st.error();
    return outcome;
  }

  static Result<RunOutcome> record_identified_run_in_transaction(Connection& c, std::string_view id,
                                                                 std::int64_t score, std::int64_t wave,
                                                                 std::string_view run_id) {
    auto user = c.run(kLockUser, {std::string(id)});
    if (!user) return user.error();
    if (PQntuples(user->get()) == 0) return RunOutcome::UnknownUser;
    if (as_bool(user->get(), 0, 1)) return RunOutcome::Banned;
    std::string code = as_text(user->get(), 0, 0);
    // A statement after the lock sees what the upload that held it committed.
    auto seen = c.run(kSeenRun, {code, std::string(run_id)});
    if (!seen) return seen.error();
    if (PQntuples(seen->get()) > 0) return RunOutcome::Repeated;
    std::string at = std::to_string(now_ms());
    auto raised = c.run(kRaiseBest, {code, std::to_string(score), std::to_string(wave), at});
    if (!raised) return raised.error();
    auto stored =
        c.run(kInsertRun, {code, std::to_string(score), std::to_string(wave), at, std::string(run_id)});
    if (!stored) return stored.error();
    return RunOutcome::Stored;
  }

  class Lease {
   public:
    Lease(PostgresStore& store, std::unique_ptr<Connection> conn) : store_(&store), conn_(std::move(conn)) {}
    Lease(Lease&&) = default;
    ~Lease() {
      if (conn_) store_->give_back(std::move(conn_));
    }
    Connection* get() { return conn_.get(); }

   private:
    PostgresStore* store_;
    std::unique_ptr<Connection> conn_;
  };

  Result<Lease> borrow() {
    {
      std::unique_lock lock(mutex_);
      cv_.wait(lock, [&] { return !idle_.empty() || open_ < max_; });
      if (!idle_.empty()) {
        auto conn = std::move(idle_.back());
        idle_.pop_back();
        return Lease(*this, std::move(conn));
      }
      ++open_;
    }
    auto conn = Connection::open(url_);
    if (!conn) {
      std::lock_guard lock(mutex_);
      --open_;
      cv_.notify_one();
      return conn.error();
    }
    return Lease(*this, std::move(*conn));
  }

  void give_back(std::unique_ptr<Connection> conn) {
    {
      std::lock_guard lock(mutex_);
      idle_.push_back(std::move(conn));
    }
    cv_.notify_one();
  }

  Result<PgResult> run(const Query& q, std::initializer_list<std::string> params) {
    auto lease = borrow();
    if (!lease) return lease.error();
    return lease->get()->run(q, params);
  }

  static Result<void> migrate_in_transaction(Connection& c) {
    // Two processes starting at once: the second waits here, then finds nothing to do.
    if (auto lock = c.run(kMigrationLock, {}); !lock) return lock.error();
    if (auto st = c.exec("CREATE TABLE IF NOT EXISTS schema_migrations ("
                         " version INTEGER PRIMARY KEY, applied_at BIGINT NOT NULL)");
        !st)
      return st;
    auto v = c.run(kVersion, {});
    if (!v) return v.error();
    auto current = as_int(v->get(), 0, 0);
    for (const auto& m : postgres_migrations()) {
      if (m.version <= current) continue;
      std::string sql(m.sql);
      if (auto st = c.exec(sql.c_str()); !st) return st;
      auto rec = c.run(kRecordVersion, {std::to_string(m.version), std::to_string(now_ms())});
      if (!rec) return rec.error();
    }
    return {};
  }

  std::string url_;
  std::size_t max_;
  std::mutex mutex_;
  std::condition_variable cv_;
  std::vector<std::unique_ptr<Connection>> idle_;
  std::size_t open_ = 0;
};

}  // namespace

Result<std::unique_ptr<Store>> open_postgres_store(const std::string& url, std::size_t pool_size) {
  // Connect once up front so a wrong URL is reported at start, not on the first request.
  auto probe = Connection::open(url);
  if (!probe) return probe.error();
  return std::unique_ptr<Store>(std::make_unique<PostgresStore>(url, pool_size));
}

}  // namespace ak::server
