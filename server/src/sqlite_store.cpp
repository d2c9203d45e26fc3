/*
 * Stores users, runs, replays and the boards in one SQLite file. A write becomes a job on a queue
 * that a single writer thread drains, many jobs to a transaction, and its caller hears back after
 * that transaction has ended. Reads run on the calling thread with a connection lent from a pool,
 * or with the one a shared batch holds for that thread. A run first raises the player's best and
 * is then inserted; its replay is kept unchecked until a verdict either raises the verified and
 * daily bests or has the best worked out again without the flagged run. The SQL constants serve as
 * keys of each connection's statement cache by their address, so they must stay constants that
 * live as long as the process. Migrations have to run before the other calls, since the statements
 * name the tables they make.
 */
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

// The most jobs one transaction takes. With 1300 queued and nothing new arriving, the batches hold
// 512, 512 and 276, so the first callers are answered before the last jobs have run.
constexpr std::size_t kMaxBatch = 512;

// The columns are read by position in find_user_on. A NULL key_hash comes back as empty text,
// meaning that no key is set.
constexpr const char* kFindUser =
    "SELECT code, user_id, banned, best_score, best_wave, COALESCE(key_hash, '') FROM users WHERE user_id = "
    "?1";
// An empty hash is stored as NULL, which is what the key-setting update looks for. For an id
// already taken nothing changes, so a repeated registration cannot replace the key.
constexpr const char* kInsertUser =
    "INSERT INTO users (user_id, created_at, key_hash) VALUES (?1, ?2, NULLIF(?3, ''))"
    " ON CONFLICT (user_id) DO NOTHING";
// Matches only while no key is set: the first key stays until it is cleared.
constexpr const char* kSetKeyHash = "UPDATE users SET key_hash = ?2 WHERE user_id = ?1 AND key_hash IS NULL";
constexpr const char* kClearKeyHash = "UPDATE users SET key_hash = NULL WHERE user_id = ?1";
// Changes nothing when the new id is taken, which includes renaming a user to the id they already
// have. Runs, replays and daily rows refer to the user's code, so they follow the rename.
constexpr const char* kRenameUser =
    "UPDATE users SET user_id = ?2 WHERE user_id = ?1 AND NOT EXISTS (SELECT 1 FROM users WHERE user_id = "
    "?2)";
// Touches the flag alone. The scores stay in the row, and the board queries leave banned users out
// by themselves, so lifting a ban brings the old scores back.
constexpr const char* kSetBanned = "UPDATE users SET banned = ?2 WHERE user_id = ?1";
// A board report carries no wave: an upload of that same score then fills it in.
constexpr const char* kRaiseBest =
    "UPDATE users SET best_score = MAX(best_score, ?2),"
    " best_wave = CASE WHEN ?2 > best_score OR best_at IS NULL OR (?2 = best_score AND ?3 > best_wave)"
    " THEN ?3 ELSE best_wave END,"
    " best_at = CASE WHEN ?2 > best_score OR best_at IS NULL THEN ?4 ELSE best_at END"
    " WHERE user_id = ?1 AND banned = 0 RETURNING code";
// The best report is kept in columns of its own beside the best, so that rework_best can still
// find it after a run is flagged. The right-hand sides all see the row as it was before the
// update. A first report of 300 finds report_best NULL, and COALESCE makes it 300. No row comes
// back for an unknown or banned user.
constexpr const char* kSubmitBest =
    "UPDATE users SET best_score = MAX(best_score, ?2),"
    " best_at = CASE WHEN ?2 > best_score OR best_at IS NULL THEN ?3 ELSE best_at END,"
    " report_at = CASE WHEN report_best IS NULL OR ?2 > report_best THEN ?3 ELSE report_at END,"
    " report_best = MAX(COALESCE(report_best, ?2), ?2)"
    " WHERE user_id = ?1 AND banned = 0 RETURNING code";
constexpr const char* kInsertRun =
    "INSERT INTO runs (user_code, score, wave, created_at, run_id) VALUES (?1, ?2, ?3, ?4, ?5)";
// Only a user who may upload sees a repeat as one; the others get their usual refusal.
constexpr const char* kSeenRun =
    "SELECT 1 FROM runs r JOIN users u ON u.code = r.user_code"
    " WHERE u.user_id = ?1 AND u.banned = 0 AND r.run_id = ?2";
// Must select the same columns in the same order as kFindUser, as both fill a UserRecord by
// position.
constexpr const char* kListUsers =
    "SELECT code, user_id, banned, best_score, best_wave, COALESCE(key_hash, '') FROM users ORDER BY code";
// A row is verified when the player's best verified run reaches the score on the board (a
// verified run is never flagged, so it never lies above the best).
#define AK_VERIFIED_BEST "(u.verified_at IS NOT NULL AND u.verified_best = u.best_score)"
// best_at being set is what puts a player on the board, so a best of 0 can still be listed. Of two
// equal scores the one reached earlier comes first, and the lower code settles what is left.
constexpr const char* kTop = "SELECT u.user_id, u.best_score, u.best_wave, " AK_VERIFIED_BEST
                             " FROM users u WHERE u.best_at IS NOT NULL AND u.banned = 0"
                             " ORDER BY u.best_score DESC, u.best_at, u.code LIMIT ?1";
// The same row as kTop gives and under the same conditions, so a player has an entry here exactly
// when the unlimited board would list them.
constexpr const char* kBoardEntryOf =
    "SELECT u.user_id, u.best_score, u.best_wave, " AK_VERIFIED_BEST
    " FROM users u WHERE u.user_id = ?1 AND u.best_at IS NOT NULL AND u.banned = 0";
#undef AK_VERIFIED_BEST
// verified_at plays the part here that best_at plays on the full board: it admits the player and
// orders equal scores.
constexpr const char* kTopVerified =
    "SELECT user_id, verified_best, verified_wave FROM users WHERE verified_at IS NOT NULL AND banned = 0"
    " ORDER BY verified_best DESC, verified_at, code LIMIT ?1";
constexpr const char* kVerifiedEntryOf =
    "SELECT user_id, verified_best, verified_wave FROM users"
    " WHERE user_id = ?1 AND verified_at IS NOT NULL AND banned = 0";
// Writes are one at a time, so board_seq numbers every change in the order it was committed.
constexpr const char* kBoardChanges =
    "SELECT code, best_score, best_at IS NOT NULL AND banned = 0, verified_best,"
    " verified_at IS NOT NULL AND banned = 0, board_seq FROM users WHERE board_seq > ?1";
// Verdicts only ever add verified runs, so the best verified run only rises, like the best.
constexpr const char* kRaiseVerified =
    "UPDATE users SET verified_best = MAX(COALESCE(verified_best, r.score), r.score),"
    " verified_wave = CASE WHEN verified_at IS NULL OR r.score > verified_best"
    " OR (r.score = verified_best AND r.wave > verified_wave) THEN r.wave ELSE verified_wave END,"
    " verified_at = CASE WHEN verified_at IS NULL OR r.score > verified_best THEN r.created_at"
    " WHEN r.score = verified_best THEN MIN(verified_at, r.created_at) ELSE verified_at END"
    " FROM (SELECT r.user_code, r.score, COALESCE(p.checked_wave, r.wave) AS wave, r.created_at FROM runs r"
    " JOIN replays p ON p.run = r.id WHERE r.id = ?1) AS r WHERE users.code = r.user_code";
// A daily run verified: the player's best of its day, the earlier of two equal scores kept.
constexpr const char* kRaiseDaily =
    "INSERT INTO daily_best (day, user_code, score, wave, reached_at, run)"
    " SELECT ?2, r.user_code, r.score, COALESCE(p.checked_wave, r.wave), r.created_at, r.id FROM runs r"
    " JOIN replays p ON p.run = r.id WHERE r.id = ?1"
    " ON CONFLICT (day, user_code) DO UPDATE SET score = excluded.score, wave = excluded.wave,"
    " reached_at = excluded.reached_at, run = excluded.run"
    " WHERE excluded.score > daily_best.score"
    " OR (excluded.score = daily_best.score AND excluded.reached_at < daily_best.reached_at)";
// Banned players are selected with their flag instead of being filtered out, so day_changes can
// report that a score no longer counts.
constexpr const char* kDayChanges =
    "SELECT d.day, d.user_code, d.score, u.banned, d.board_seq FROM daily_best d"
    " JOIN users u ON u.code = d.user_code WHERE d.board_seq > ?1";
// The same leading columns as kDayChanges, for one whole day instead of what changed since a
// horizon.
constexpr const char* kDayRows =
    "SELECT d.day, d.user_code, d.score, u.banned FROM daily_best d JOIN users u ON u.code = d.user_code"
    " WHERE d.day = ?1";
// Ties go to the run that was reached first, then to the lower user code, so the order is the same
// on each call.
constexpr const char* kTopOfDay =
    "SELECT u.user_id, d.score, d.wave FROM daily_best d JOIN users u ON u.code = d.user_code"
    " WHERE d.day = ?1 AND u.banned = 0 ORDER BY d.score DESC, d.reached_at, d.user_code LIMIT ?2";
constexpr const char* kDayEntryOf =
    "SELECT u.user_id, d.score, d.wave FROM users u JOIN daily_best d ON d.user_code = u.code"
    " WHERE u.user_id = ?2 AND d.day = ?1 AND u.banned = 0";
// set_verdict stores a digest for verified replays alone, so a match means that another verified
// run already has these very frames.
constexpr const char* kFramesSeen = "SELECT 1 FROM replays WHERE frames_digest = ?1 AND run <> ?2";
// Looks among the user's own runs, so a replay cannot be attached to a run of somebody else.
constexpr const char* kFindRun = "SELECT id, score FROM runs WHERE user_code = ?1 AND run_id = ?2";
// The first replay of a run stays; a later one changes nothing. The size has its own column, which
// the quota sums read instead of the blobs.
constexpr const char* kInsertReplay =
    "INSERT INTO replays (run, bytes, uploaded_at, user_code, size) VALUES (?1, ?2, ?3, ?4, ?5)"
    " ON CONFLICT (run) DO NOTHING";
constexpr const char* kHasReplay = "SELECT 1 FROM replays WHERE run = ?1";
// A non-empty reason marks an unchecked replay as parked, and parked ones do not count as waiting.
constexpr const char* kWaitingOf =
    "SELECT COUNT(*) FROM replays WHERE user_code = ?1 AND state = 'unchecked' AND reason = ''";
// SUM over no rows is NULL, hence the COALESCE to 0 for a user without replays.
constexpr const char* kBytesOf = "SELECT COALESCE(SUM(size), 0) FROM replays WHERE user_code = ?1";
constexpr const char* kBytesOfUser =
    "SELECT COALESCE(SUM(p.size), 0) FROM replays p JOIN users u ON u.code = p.user_code WHERE u.user_id = "
    "?1";
// Parking leaves the state at unchecked and only sets the reason, which takes the replay out of
// kUnchecked. An empty reason would therefore park nothing.
constexpr const char* kPark =
    "UPDATE replays SET reason = ?2 WHERE run = ?1 AND state = 'unchecked' AND reason = ''";
// A row with checked_at set has had its verdict and keeps its reason, even if its state still
// reads unchecked.
constexpr const char* kUnpark =
    "UPDATE replays SET reason = '' WHERE state = 'unchecked' AND reason <> '' AND checked_at IS NULL";
// Empties the bytes but keeps the row: the run stays flagged, and uploading its replay again still
// counts as a repeat. The size condition skips rows already emptied, so they are not counted
// twice.
constexpr const char* kDropFlagged =
    "UPDATE replays SET bytes = X'', size = 0"
    " WHERE state IN ('mismatch', 'unreadable') AND checked_at < ?1 AND size > 0";
// The turns are counted over the replays that were waiting as the round began, those checked
// since included, so they stay put while the round goes on.
constexpr const char* kUnchecked =
    "SELECT p.run, u.user_id, r.run_id, r.score, p.bytes, w.turn FROM"
    " (SELECT run, ROW_NUMBER() OVER (PARTITION BY user_code ORDER BY run) AS turn FROM"
    " (SELECT run, user_code FROM replays WHERE state = 'unchecked' AND uploaded_at < ?3"
    " UNION ALL SELECT run, user_code FROM replays WHERE checked_at >= ?3 AND uploaded_at < ?3)) AS w"
    " JOIN replays p ON p.run = w.run JOIN runs r ON r.id = p.run JOIN users u ON u.code = r.user_code"
    " WHERE p.state = 'unchecked' AND p.reason = '' AND p.checked_at IS NULL AND (w.turn > ?1 OR (w.turn = "
    "?1 AND w.run > ?2))"
    " ORDER BY w.turn, w.run LIMIT ?4";
// The conditions let a replay get one verdict: a second one matches no row and returns none. The
// row returned carries the user's code and the run's score, which the follow-up updates need.
constexpr const char* kSetVerdict =
    "UPDATE replays SET state = ?2, reason = ?3, checked_at = ?4, checked_wave = ?5, frames_digest = ?6"
    " WHERE run = ?1 AND state = 'unchecked' AND checked_at IS NULL RETURNING (SELECT user_code FROM runs "
    "WHERE id = ?1), (SELECT score FROM runs WHERE id = ?1)";
// The best again without the flagged runs: a report still counts, it is no run to flag.
constexpr const char* kBestUnflaggedRun =
    "SELECT r.score, MAX(r.wave), MIN(r.created_at) FROM runs r LEFT JOIN replays p ON p.run = r.id"
    " WHERE r.user_code = ?1 AND (p.state IS NULL OR p.state IN ('unchecked', 'verified'))"
    " GROUP BY r.score ORDER BY r.score DESC LIMIT 1";
// Both columns are NULL when there is no report, or when kDropReport has just removed it.
constexpr const char* kReportBest = "SELECT report_best, report_at FROM users WHERE code = ?1";
// The phone reports each run's score beside its upload: a report of a flagged run's score is
// that run's own, and goes with it.
constexpr const char* kDropReport =
    "UPDATE users SET report_best = NULL, report_at = NULL WHERE code = ?1 AND report_best = ?2";
// Sets the best outright, downwards too, unlike the raising statements. A NULL best_at takes the
// player off the board.
constexpr const char* kSetBest =
    "UPDATE users SET best_score = ?2, best_wave = ?3, best_at = ?4 WHERE code = ?1";
constexpr const char* kFlagged =
    "SELECT u.user_id, COALESCE(r.run_id, ''), r.score, r.wave, p.state, p.reason, p.checked_at"
    " FROM replays p JOIN runs r ON r.id = p.run JOIN users u ON u.code = r.user_code"
    " WHERE p.state IN ('mismatch', 'unreadable') ORDER BY p.checked_at DESC, p.run DESC";
constexpr const char* kVerifiedReplay =
    "SELECT r.run_id, u.user_id, r.score, COALESCE(p.checked_wave, r.wave), p.bytes FROM runs r"
    " JOIN replays p ON p.run = r.id JOIN users u ON u.code = r.user_code"
    " WHERE r.run_id = ?1 AND p.state = 'verified' AND u.banned = 0 LIMIT 1";
// The top of the verified board, then that player's run of that score.
constexpr const char* kBestVerifiedRun =
    "SELECT r.run_id, u.user_id, r.score, COALESCE(p.checked_wave, r.wave) FROM"
    " (SELECT code, user_id, verified_best FROM users WHERE verified_at IS NOT NULL AND banned = 0"
    " ORDER BY verified_best DESC, verified_at, code LIMIT 1) u"
    " JOIN runs r ON r.user_code = u.code AND r.score = u.verified_best"
    " JOIN replays p ON p.run = r.id AND p.state = 'verified' WHERE r.run_id IS NOT NULL"
    " ORDER BY p.checked_at, r.id LIMIT 1";
// The top of a day's board, then the run it holds.
constexpr const char* kBestDailyRun =
    "SELECT r.run_id, u.user_id, d.score, d.wave FROM daily_best d JOIN users u ON u.code = d.user_code"
    " JOIN runs r ON r.id = d.run WHERE d.day = ?1 AND u.banned = 0 AND r.run_id IS NOT NULL"
    " ORDER BY d.score DESC, d.reached_at, d.user_code LIMIT 1";
// The user id is ?1 and the day ?2, the other way round from kDayEntryOf, so that verified_run_ids
// can bind the id at the same index for this query and for kVerifiedRunId.
constexpr const char* kDailyRunId =
    "SELECT r.run_id FROM daily_best d JOIN users u ON u.code = d.user_code JOIN runs r ON r.id = d.run"
    " WHERE u.user_id = ?1 AND d.day = ?2 AND r.run_id IS NOT NULL";
// Picks the highest score, then the replay checked first, then the lower run id, the same order
// kBestVerifiedRun uses within a player.
constexpr const char* kVerifiedRunId =
    "SELECT r.run_id FROM users u JOIN runs r ON r.user_code = u.code JOIN replays p ON p.run = r.id"
    " WHERE u.user_id = ?1 AND p.state = 'verified' AND r.run_id IS NOT NULL"
    " ORDER BY r.score DESC, p.checked_at, r.id LIMIT 1";
constexpr const char* kReplayState =
    "SELECT p.state FROM replays p JOIN runs r ON r.id = p.run JOIN users u ON u.code = r.user_code"
    " WHERE u.user_id = ?1 AND r.run_id = ?2";
constexpr const char* kRunCount =
    "SELECT COUNT(*) FROM runs r JOIN users u ON u.code = r.user_code WHERE u.user_id = ?1";
// MAX over an empty table is NULL, so a new database reports version 0.
constexpr const char* kVersion = "SELECT COALESCE(MAX(version), 0) FROM schema_migrations";
constexpr const char* kRecordVersion = "INSERT INTO schema_migrations (version, applied_at) VALUES (?1, ?2)";

// Takes the connection as an argument so that a write job can pass the writer's: it then sees what
// its own batch has changed and not yet committed, which a pooled reader could not.
Result<std::optional<UserRecord>> find_user_on(Connection& conn, std::string_view id) {
  AK_PREPARE(conn, q, kFindUser);
  q.text(1, id);
  int rc = q.step();
  // Being done on the first step means no such user, which is an answer and not an error.
  if (rc == SQLITE_DONE) return std::optional<UserRecord>{};
  if (rc != SQLITE_ROW) return conn.failure();
  return std::optional<UserRecord>{
      UserRecord{q.col_int(0), q.col_text(1), q.col_int(2) != 0, q.col_int(3), q.col_int(4), q.col_text(5)}};
}

// SQLite allows one writer at a time, so a single thread owns the writing connection and the jobs
// need no locks between them. In WAL mode the readers go on beside it and see what was committed
// when their read began.
class SqliteStore final : public Store {
 public:
  // The thread starts in the body, once the members it uses have been built.
  explicit SqliteStore(std::string path, std::unique_ptr<Connection> writer)
      : path_(std::move(path)), writer_conn_(std::move(writer)) {
    writer_ = std::thread([this] { write_loop(); });
  }

  // Jobs queued before the flag is set are still written and answered, because write_loop leaves
  // only on an empty queue. No Lease or shared batch may outlive the store, as both hand their
  // connection back to its pool.
  ~SqliteStore() override {
    {
      std::lock_guard lock(queue_mutex_);
      stopping_ = true;
    }
    queue_cv_.notify_all();
    writer_.join();
  }

  // Runs as a write job, so the migrations of one call share its savepoint: if one fails, those
  // applied before it in the same call are rolled back with it. No script may begin a transaction
  // of its own, since SQLite does not nest BEGIN.
  Result<void> migrate() override {
    return write([](Connection& c) -> Result<void> { return apply_migrations(c); });
  }

  Result<int> schema_version() override {
    AK_TRY(conn, borrow());
    AK_PREPARE(*conn.get(), q, kVersion);
    if (q.step() != SQLITE_ROW) return conn.get()->failure();
    return static_cast<int>(q.col_int(0));
  }

  bool reads_are_local() const override { return true; }

  // Lets the reads this thread makes while the returned handle lives use one connection and one
  // transaction, so they see one state of the database. The handle must be released on the same
  // thread, because the mark that a batch is open is thread-local.
  std::shared_ptr<void> share_reads() override {
    if (held_.store) return nullptr;  // already inside a shared batch
    // Never waits: only a connection already open (opening one reads the file, which can
    // wait for a lock), and only if the read lock is free at once; otherwise the caller reads
    // elsewhere, and the connection that read opens joins the pool.
    auto lease = borrow_open();
    if (!lease) return nullptr;
    // On failure the lease goes out of scope here, and its connection returns to the pool with no
    // transaction open.
    if (!lease->get()->begin_read_now()) return nullptr;
    return std::make_shared<SharedReads>(*this, std::move(*lease));
  }

  Result<std::optional<UserRecord>> find_user(std::string_view id) override {
    AK_TRY(conn, borrow());
    return find_user_on(*conn.get(), id);
  }

  // Registers the user or finds the one already there. Insert and lookup share a job, so the
  // record returned is the row as this write left it, with the old key hash if the user existed.
  Result<Registration> register_user(std::string_view id, std::string_view key_hash) override {
    Registration out;
    std::string key(id);
    AK_TRY_VOID(write([&](Connection& c) -> Result<void> {
      AK_PREPARE(c, ins, kInsertUser);
      ins.text(1, key).integer(2, now_ms()).text(3, key_hash);
      if (ins.step() != SQLITE_DONE) return c.failure();
      // The insert that does nothing on a conflict leaves the count at 0, which tells an existing
      // user from a new one.
      out.created = c.changes() == 1;
      AK_TRY(found, find_user_on(c, key));
      if (!found.has_value()) return Error{"user vanished", ErrorKind::kNotFound};
      out.user = *found;
      return {};
    }));
    return out;
  }

  // False when the user is unknown or already has a key.
  Result<bool> set_key_hash(std::string_view id, std::string_view key_hash) override {
    return change_one(kSetKeyHash, id, key_hash);
  }

  Result<bool> clear_key_hash(std::string_view id) override { return change_one(kClearKeyHash, id, {}); }

  Result<bool> rename_user(std::string_view from, std::string_view to) override {
    return change_one(kRenameUser, from, to);
  }

  // True whenever the user exists, even if the flag already had that value, because SQLite counts
  // the rows matched and not those whose value differs.
  Result<bool> set_banned(std::string_view id, bool banned) override {
    bool matched = false;
    AK_TRY_VOID(write([&](Connection& c) -> Result<void> {
      AK_PREPARE(c, q, kSetBanned);
      q.text(1, id).integer(2, banned ? 1 : 0);
      if (q.step() != SQLITE_DONE) return c.failure();
      matched = c.changes() == 1;
      return {};
    }));
    return matched;
  }

  Result<RunOutcome> record_run(std::string_view id, std::int64_t score, std::int64_t wave,
                                std::string_view run_id) override {
    RunOutcome outcome = RunOutcome::Stored;
    // The job fills the local outcome by reference, which works because write() waits for the job.
    // If the transaction fails after the job has set it, the error returns first and the outcome
    // is dropped.
    AK_TRY_VOID(write([&](Connection& c) { return record_run_on(c, id, score, wave, run_id, outcome); }));
    return outcome;
  }

  bool writes_queue() const override { return true; }

  // Returns without waiting. done runs on the writer thread once the batch has ended, or at once
  // on the calling thread when the store is closing, so it should be short and must not call a
  // method that waits for a write.
  void record_run_then(std::string_view id, std::int64_t score, std::int64_t wave, std::string_view run_id,
                       RunDone done) override {
    // Shared by the job, which writes it, and the callback, which reads it later. The ids are
    // copied into strings for the same reason: the caller's views may be gone by the time the job
    // runs.
    auto outcome = std::make_shared<RunOutcome>(RunOutcome::Stored);
    write_then([id = std::string(id), score, wave, run_id = std::string(run_id),
                outcome](Connection& c) { return record_run_on(c, id, score, wave, run_id, *outcome); },
               [outcome, done = std::move(done)](Result<void> st) {
                 if (!st) return done(st.error());
                 done(*outcome);
               });
  }

  // Raises the best and the best report without storing a run. The update gives a row back exactly
  // when the user exists and is not banned, so a missing row needs a second look to tell which of
  // the two it was.
  Result<RunOutcome> submit_best(std::string_view id, std::int64_t score) override {
    RunOutcome outcome = RunOutcome::Stored;
    AK_TRY_VOID(write([&](Connection& c) -> Result<void> {
      AK_PREPARE(c, q, kSubmitBest);
      q.text(1, id).integer(2, score).integer(3, now_ms());
      int rc = q.step();
      // The update is done at the first step, and the second one finishes the statement. user_id
      // is unique, so a second row cannot come.
      if (rc == SQLITE_ROW) return q.step() == SQLITE_DONE ? Result<void>() : Result<void>(c.failure());
      if (rc != SQLITE_DONE) return c.failure();
      AK_TRY(found, find_user_on(c, id));
      outcome = found.has_value() ? RunOutcome::Banned : RunOutcome::UnknownUser;
      return {};
    }));
    return outcome;
  }

  Result<std::vector<UserRecord>> list_users() override {
    AK_TRY(conn, borrow());
    AK_PREPARE(*conn.get(), q, kListUsers);
    std::vector<UserRecord> rows;
    int rc;
    while ((rc = q.step()) == SQLITE_ROW)
      rows.push_back(
          {q.col_int(0), q.col_text(1), q.col_int(2) != 0, q.col_int(3), q.col_int(4), q.col_text(5)});
    if (rc != SQLITE_DONE) return conn.get()->failure();
    return rows;
  }

  // Rows are collected with rank 0 as they come, best first, and assign_ranks fills in the ranks
  // once the list is complete.
  Result<std::vector<RankedScore>> top_scores(int limit) override {
    AK_TRY(conn, borrow());
    AK_PREPARE(*conn.get(), q, kTop);
    q.integer(1, limit);
    std::vector<RankedScore> rows;
    int rc;
    while ((rc = q.step()) == SQLITE_ROW)
      rows.push_back({0, q.col_text(0), q.col_int(1), q.col_int(2), q.col_int(3) != 0});
    if (rc != SQLITE_DONE) return conn.get()->failure();
    assign_ranks(rows);
    return rows;
  }

  // The last field is true for each row, since the query reads verified scores alone.
  Result<std::vector<RankedScore>> top_verified(int limit) override {
    AK_TRY(conn, borrow());
    AK_PREPARE(*conn.get(), q, kTopVerified);
    q.integer(1, limit);
    std::vector<RankedScore> rows;
    int rc;
    while ((rc = q.step()) == SQLITE_ROW)
      rows.push_back({0, q.col_text(0), q.col_int(1), q.col_int(2), true});
    if (rc != SQLITE_DONE) return conn.get()->failure();
    assign_ranks(rows);
    return rows;
  }

  // The rank stays 0: one row alone does not tell how many players stand above it.
  Result<std::optional<RankedScore>> verified_entry_of(std::string_view id) override {
    AK_TRY(conn, borrow());
    AK_PREPARE(*conn.get(), q, kVerifiedEntryOf);
    q.text(1, id);
    int rc = q.step();
    if (rc == SQLITE_DONE) return std::optional<RankedScore>{};
    if (rc != SQLITE_ROW) return conn.get()->failure();
    return std::optional<RankedScore>{RankedScore{0, q.col_text(0), q.col_int(1), q.col_int(2), true}};
  }

  // The rows changed since the horizon, and the horizon to ask with next time. From horizon 40,
  // rows numbered 41 and 44 give a new horizon of 44; without changes it stays at 40.
  Result<BoardChanges> board_changes(std::int64_t horizon) override {
    AK_TRY(conn, borrow());
    AK_PREPARE(*conn.get(), q, kBoardChanges);
    q.integer(1, horizon);
    BoardChanges changes{{}, horizon};
    int rc;
    while ((rc = q.step()) == SQLITE_ROW) {
      BoardRow row{q.col_int(0), {}, {}};
      // A score left empty means that the player does not stand on that board, so a caller keeping
      // a copy can remove them as well as add them.
      if (q.col_int(2) != 0) row.best = q.col_int(1);
      if (q.col_int(4) != 0) row.verified = q.col_int(3);
      changes.rows.push_back(row);
      changes.horizon = std::max(changes.horizon, q.col_int(5));
    }
    if (rc != SQLITE_DONE) return conn.get()->failure();
    return changes;
  }

  // Like board_changes, for the daily boards. A banned player's row comes with an empty score.
  Result<DayChanges> day_changes(std::int64_t horizon) override {
    AK_TRY(conn, borrow());
    AK_PREPARE(*conn.get(), q, kDayChanges);
    q.integer(1, horizon);
    DayChanges changes{{}, horizon};
    int rc;
    while ((rc = q.step()) == SQLITE_ROW) {
      DayRow row{q.col_int(0), q.col_int(1), {}};
      if (q.col_int(3) == 0) row.score = q.col_int(2);
      changes.rows.push_back(row);
      changes.horizon = std::max(changes.horizon, q.col_int(4));
    }
    if (rc != SQLITE_DONE) return conn.get()->failure();
    return changes;
  }

  // Banned players are included with an empty score, the same form day_changes uses, so one piece
  // of caller code can take both.
  Result<std::vector<DayRow>> day_rows(std::int64_t day) override {
    AK_TRY(conn, borrow());
    AK_PREPARE(*conn.get(), q, kDayRows);
    q.integer(1, day);
    std::vector<DayRow> rows;
    int rc;
    while ((rc = q.step()) == SQLITE_ROW) {
      DayRow row{q.col_int(0), q.col_int(1), {}};
      if (q.col_int(3) == 0) row.score = q.col_int(2);
      rows.push_back(row);
    }
    if (rc != SQLITE_DONE) return conn.get()->failure();
    return rows;
  }

  Result<std::vector<RankedScore>> top_of_day(std::int64_t day, int limit) override {
    AK_TRY(conn, borrow());
    AK_PREPARE(*conn.get(), q, kTopOfDay);
    q.integer(1, day).integer(2, limit);
    std::vector<RankedScore> rows;
    int rc;
    while ((rc = q.step()) == SQLITE_ROW)
      rows.push_back({0, q.col_text(0), q.col_int(1), q.col_int(2), true});
    if (rc != SQLITE_DONE) return conn.get()->failure();
    assign_ranks(rows);
    return rows;
  }

  Result<std::optional<RankedScore>> day_entry_of(std::int64_t day, std::string_view id) override {
    AK_TRY(conn, borrow());
    AK_PREPARE(*conn.get(), q, kDayEntryOf);
    q.integer(1, day).text(2, id);
    int rc = q.step();
    if (rc == SQLITE_DONE) return std::optional<RankedScore>{};
    if (rc != SQLITE_ROW) return conn.get()->failure();
    return std::optional<RankedScore>{RankedScore{0, q.col_text(0), q.col_int(1), q.col_int(2), true}};
  }

  // Keeps the replay of a run already recorded. User, run, bounds and insert are handled in one
  // job, so nothing changes between the checks and the insert.
  Result<KeptReplay> keep_replay(std::string_view id, std::string_view run_id, std::string_view bytes,
                                 const ReplayBounds& bounds) override {
    // A flood's refusals cost a read, not a turn of the writer; the writer checks again.
    if (bounds.waiting > 0 || bounds.bytes > 0) {
      AK_TRY(refused, refused_by_read(id, run_id, static_cast<std::int64_t>(bytes.size()), bounds));
      if (refused) return KeptReplay{*refused, {}};
    }
    KeptReplay kept;
    AK_TRY_VOID(write([&](Connection& c) -> Result<void> {
      AK_TRY(user, find_user_on(c, id));
      if (!user.has_value()) {
        kept.outcome = ReplayOutcome::UnknownUser;
        return {};
      }
      if ((user)->banned) {
        kept.outcome = ReplayOutcome::Banned;
        return {};
      }
      AK_PREPARE(c, run, kFindRun);
      run.integer(1, (user)->code).text(2, run_id);
      int rc = run.step();
      if (rc == SQLITE_DONE) {
        kept.outcome = ReplayOutcome::UnknownRun;
        return {};
      }
      if (rc != SQLITE_ROW) return c.failure();
      // Filled in before it is known whether the replay will be kept, because the bounds check
      // needs the run's row id. The bytes are left empty; the caller still has them.
      kept.replay = {run.col_int(0), std::string(id), std::string(run_id), run.col_int(1), {}};
      const std::int64_t user_code = (user)->code;
      // One writer at a time: the bounds hold exactly.
      AK_TRY(over,
             over_bounds(c, kept.replay.run, user_code, static_cast<std::int64_t>(bytes.size()), bounds));
      if (over) {
        kept.outcome = *over;
        return {};
      }
      AK_PREPARE(c, ins, kInsertReplay);
      ins.integer(1, kept.replay.run)
          .blob(2, bytes)
          .integer(3, now_ms())
          .integer(4, user_code)
          .integer(5, static_cast<std::int64_t>(bytes.size()));
      if (ins.step() != SQLITE_DONE) return c.failure();
      // over_bounds has already caught a repeat, and the conflict clause catches it again at the
      // insert, so the first bytes stay in any case.
      kept.outcome = c.changes() == 1 ? ReplayOutcome::Stored : ReplayOutcome::Repeated;
      return {};
    }));
    // Only a replay stored just now is returned for checking; the other outcomes must not carry
    // one.
    if (kept.outcome != ReplayOutcome::Stored) kept.replay = {};
    return kept;
  }

  // Deals the waiting replays in turns, so a player with many does not hold up the rest. If one
  // player has runs 1, 2 and 5 waiting and another has run 3, the order is 1, 3, 2, 5, and a
  // cursor at turn 1, run 3 goes on with run 2. Replays uploaded at or after round_start wait for
  // the next round.
  Result<std::vector<PendingReplay>> unchecked_replays(WaitingCursor after, std::int64_t round_start,
                                                       int limit) override {
    AK_TRY(conn, borrow());
    AK_PREPARE(*conn.get(), q, kUnchecked);
    q.integer(1, after.turn).integer(2, after.run).integer(3, round_start).integer(4, limit);
    std::vector<PendingReplay> rows;
    int rc;
    while ((rc = q.step()) == SQLITE_ROW)
      rows.push_back({q.col_int(0), q.col_text(1), q.col_text(2), q.col_int(3), q.col_blob(4), q.col_int(5)});
    if (rc != SQLITE_DONE) return conn.get()->failure();
    return rows;
  }

  // The secret lies in a file beside the database and not inside it: for game.db that is
  // game.db.run-secret. A copy of the database file alone does not carry it.
  Result<std::string> run_secret(std::string_view fresh) override {
    return secret_in_file(path_ + ".run-secret", fresh);
  }

  // Stores a checker's verdict and its effect on the boards in one job, so the boards never show
  // one without the other. Returns false when the run has no replay waiting for a verdict, which
  // makes a repeated verdict harmless to the scores.
  Result<bool> set_verdict(std::int64_t run, ReplayState state, std::string_view reason,
                           const CheckedPlay& play) override {
    bool changed = false;
    AK_TRY_VOID(write([&](Connection& c) -> Result<void> {
      std::string why(reason);
      // A replay whose frames equal those of another verified run is turned into a mismatch before
      // the verdict is written. Verdicts are written one at a time, so of two equal replays the
      // one handled first is verified.
      if (state == ReplayState::Verified && !play.frames_digest.empty()) {
        AK_PREPARE(c, seen, kFramesSeen);
        seen.text(1, play.frames_digest).integer(2, run);
        int rc = seen.step();
        if (rc == SQLITE_ROW) {
          state = ReplayState::Mismatch;
          why = kSameFrames;
        } else if (rc != SQLITE_DONE) {
          return c.failure();
        }
      }
      AK_PREPARE(c, q, kSetVerdict);
      q.integer(1, run).text(2, replay_state_name(state)).text(3, why).integer(4, now_ms());
      // Unbound stays NULL.
      if (play.wave) q.integer(5, *play.wave);
      // The digest is bound only if the state is still verified after the check above; otherwise a
      // flagged replay would make later ones count as copies of it.
      if (state == ReplayState::Verified && !play.frames_digest.empty()) q.text(6, play.frames_digest);
      int rc = q.step();
      if (rc == SQLITE_DONE) return {};
      if (rc != SQLITE_ROW) return c.failure();
      // Both values are copied out before the next step, which discards the row.
      std::int64_t user_code = q.col_int(0);
      std::int64_t score = q.col_int(1);
      if (q.step() != SQLITE_DONE) return c.failure();
      changed = true;
      // The verdict is already in the table within this job, so the search for the best unflagged
      // run no longer finds this one.
      if (state == ReplayState::Mismatch || state == ReplayState::Unreadable)
        return rework_best(c, user_code, score);
      if (state != ReplayState::Verified) return {};
      // Checks need not end in the order the runs were played. If the verified best is 900 reached
      // at time 50, a run of 900 from time 30 verified later moves verified_at back to 30.
      AK_PREPARE(c, raise, kRaiseVerified);
      raise.integer(1, run);
      if (raise.step() != SQLITE_DONE) return c.failure();
      // Only a run with a day goes on to the daily board. Its row there changes if the score is
      // higher, or equal and reached earlier.
      if (!play.day) return {};
      AK_PREPARE(c, daily, kRaiseDaily);
      daily.integer(1, run).integer(2, *play.day);
      if (daily.step() != SQLITE_DONE) return c.failure();
      return {};
    }));
    return changed;
  }

  // Takes a replay out of the checking order without giving a verdict. False when it already has
  // one, is parked or does not exist.
  Result<bool> park_replay(std::int64_t run, std::string_view reason) override {
    bool changed = false;
    AK_TRY_VOID(write([&](Connection& c) -> Result<void> {
      AK_PREPARE(c, q, kPark);
      q.integer(1, run).text(2, reason);
      if (q.step() != SQLITE_DONE) return c.failure();
      changed = c.changes() == 1;
      return {};
    }));
    return changed;
  }

  Result<void> unpark_replays() override {
    return write([&](Connection& c) -> Result<void> {
      AK_PREPARE(c, q, kUnpark);
      if (q.step() != SQLITE_DONE) return c.failure();
      return {};
    });
  }

  // Returns how many replays were emptied, not how many bytes were freed.
  Result<std::int64_t> drop_flagged_bytes(std::int64_t checked_before) override {
    std::int64_t dropped = 0;
    AK_TRY_VOID(write([&](Connection& c) -> Result<void> {
      AK_PREPARE(c, q, kDropFlagged);
      q.integer(1, checked_before);
      if (q.step() != SQLITE_DONE) return c.failure();
      dropped = c.changes();
      return {};
    }));
    return dropped;
  }

  // An unknown user gets 0, not an error, since the sum has a row in any case.
  Result<std::int64_t> replay_bytes(std::string_view id) override {
    AK_TRY(conn, borrow());
    AK_PREPARE(*conn.get(), q, kBytesOfUser);
    q.text(1, id);
    if (q.step() != SQLITE_ROW) return conn.get()->failure();
    return q.col_int(0);
  }

  // Over a bound already, as a read sees the store (a repeat is left to the writer).
  Result<std::optional<ReplayOutcome>> refused_by_read(std::string_view id, std::string_view run_id,
                                                       std::int64_t size, const ReplayBounds& bounds) {
    using Over = std::optional<ReplayOutcome>;
    // An empty result means that the writer decides, not that the replay is accepted. Unknown
    // users and runs take that path too, as keep_replay's job has outcomes for them.
    AK_TRY(conn, borrow());
    Connection& c = *conn.get();
    AK_TRY(user, find_user_on(c, id));
    if (!user.has_value()) return Over{};
    AK_PREPARE(c, run, kFindRun);
    run.integer(1, (*user).code).text(2, run_id);
    int rc = run.step();
    if (rc == SQLITE_DONE) return Over{};
    if (rc != SQLITE_ROW) return c.failure();
    auto over = over_bounds(c, run.col_int(0), (*user).code, size, bounds);
    // A read that fails, or a repeat, is left to the writer.
    if (!over || (*over && **over == ReplayOutcome::Repeated)) return Over{};
    return over;
  }

  // The outcome that keeps this replay out, if any: a repeat first (the client only missed
  // the answer), then the user's bounds.
  static Result<std::optional<ReplayOutcome>> over_bounds(Connection& c, std::int64_t run,
                                                          std::int64_t user_code, std::int64_t size,
                                                          const ReplayBounds& bounds) {
    using Over = std::optional<ReplayOutcome>;
    AK_PREPARE(c, has, kHasReplay);
    has.integer(1, run);
    int rc = has.step();
    if (rc == SQLITE_ROW) return Over{ReplayOutcome::Repeated};
    if (rc != SQLITE_DONE) return c.failure();
    // A bound of 0 means no bound, here and for the bytes below.
    if (bounds.waiting > 0) {
      AK_PREPARE(c, q, kWaitingOf);
      q.integer(1, user_code);
      if (q.step() != SQLITE_ROW) return c.failure();
      // The count does not include the replay at hand, so reaching the bound is enough: with a
      // bound of 3 and three waiting, a fourth is refused.
      if (q.col_int(0) >= static_cast<std::int64_t>(bounds.waiting)) return Over{ReplayOutcome::Busy};
    }
    if (bounds.bytes > 0) {
      AK_PREPARE(c, q, kBytesOf);
      q.integer(1, user_code);
      if (q.step() != SQLITE_ROW) return c.failure();
      // This sum includes the new replay, so it may meet the bound exactly: 90 bytes kept and 10
      // more pass a bound of 100, while 11 more do not.
      if (q.col_int(0) + size > bounds.bytes) return Over{ReplayOutcome::OverQuota};
    }
    return Over{};
  }

  // Lists the flagged runs, latest check first. A state name that cannot be read back is shown as
  // a mismatch, so the run does not drop out of the list.
  Result<std::vector<FlaggedRun>> flagged_runs() override {
    AK_TRY(conn, borrow());
    AK_PREPARE(*conn.get(), q, kFlagged);
    std::vector<FlaggedRun> rows;
    int rc;
    while ((rc = q.step()) == SQLITE_ROW)
      rows.push_back({q.col_text(0), q.col_text(1), q.col_int(2), q.col_int(3),
                      replay_state_from_name(q.col_text(4)).value_or(ReplayState::Mismatch), q.col_text(5),
                      q.col_int(6)});
    if (rc != SQLITE_DONE) return conn.get()->failure();
    return rows;
  }

  // Empty when the user has no replay for that run.
  Result<std::optional<ReplayState>> replay_state(std::string_view id, std::string_view run_id) override {
    AK_TRY(conn, borrow());
    AK_PREPARE(*conn.get(), q, kReplayState);
    q.text(1, id).text(2, run_id);
    int rc = q.step();
    if (rc == SQLITE_DONE) return std::optional<ReplayState>{};
    if (rc != SQLITE_ROW) return conn.get()->failure();
    return replay_state_from_name(q.col_text(0));
  }

  // Looks the run up by its id alone, whoever played it. A replay that is unchecked, flagged or
  // from a banned player gives an empty result, the same as an unknown run.
  Result<std::optional<WatchableRun>> verified_replay(std::string_view run_id) override {
    auto conn = borrow();
    if (!conn) return conn.error();
    AK_PREPARE(*conn->get(), q, kVerifiedReplay);
    q.text(1, run_id);
    int rc = q.step();
    if (rc == SQLITE_DONE) return std::optional<WatchableRun>{};
    if (rc != SQLITE_ROW) return Error{"sqlite: " + conn->get()->last_error()};
    return std::optional<WatchableRun>{
        WatchableRun{q.col_text(0), q.col_text(1), q.col_int(2), q.col_int(3), q.col_blob(4)}};
  }

  // The run at the top of the day's board, or of the verified board when no day is given. The
  // replay bytes are left empty; verified_replay reads them by run id.
  Result<std::optional<WatchableRun>> best_verified_run(std::optional<std::int64_t> day) override {
    AK_TRY(conn, borrow());
    AK_PREPARE(*conn.get(), q, day ? kBestDailyRun : kBestVerifiedRun);
    // Only the daily query has a parameter.
    if (day) q.integer(1, *day);
    int rc = q.step();
    if (rc == SQLITE_DONE) return std::optional<WatchableRun>{};
    if (rc != SQLITE_ROW) return conn.get()->failure();
    return std::optional<WatchableRun>{
        WatchableRun{q.col_text(0), q.col_text(1), q.col_int(2), q.col_int(3), {}}};
  }

  // Pairs each user id with the run to show for it. Users without such a run are left out, so the
  // result can be shorter than ids and must be matched by id, not by position.
  Result<std::vector<std::pair<std::string, std::string>>> verified_run_ids(
      const std::vector<std::string>& ids, std::optional<std::int64_t> day) override {
    AK_TRY(conn, borrow());
    std::vector<std::pair<std::string, std::string>> found;
    for (const auto& id : ids) {
      // The statement is reset at the end of each pass, so the next one reuses the same prepared
      // statement with a new id.
      AK_PREPARE(*conn.get(), q, day ? kDailyRunId : kVerifiedRunId);
      q.text(1, id);
      if (day) q.integer(2, *day);
      int rc = q.step();
      if (rc == SQLITE_ROW) {
        found.emplace_back(id, q.col_text(0));
      } else if (rc != SQLITE_DONE) {
        return conn.get()->failure();
      }
    }
    return found;
  }

  // The player's best from the runs that are not flagged and the best report, once a run
  // of `flagged_score` has been flagged.
  static Result<void> rework_best(Connection& c, std::int64_t user_code, std::int64_t flagged_score) {
    // Suppose a run of 900 is flagged, the best report is also 900 and a run of 700 remains. The
    // report goes with the flagged run, the query finds 700, and the best falls to 700. A report
    // of 950 would not equal the flagged score and would stay in the reckoning.
    BestParts parts;
    {
      AK_PREPARE(c, drop, kDropReport);
      drop.integer(1, user_code).integer(2, flagged_score);
      if (drop.step() != SQLITE_DONE) return c.failure();
    }
    {
      AK_PREPARE(c, run, kBestUnflaggedRun);
      run.integer(1, user_code);
      int rc = run.step();
      if (rc == SQLITE_ROW)
        parts.run = {{run.col_int(0), run.col_int(1), run.col_int(2)}};
      else if (rc != SQLITE_DONE)
        return c.failure();
    }
    {
      AK_PREPARE(c, report, kReportBest);
      report.integer(1, user_code);
      if (report.step() != SQLITE_ROW) return c.failure();
      // A report has no wave, so 0 stands in for it.
      if (!report.col_null(0)) parts.report = {{report.col_int(0), 0, report.col_int(1)}};
    }
    Best best = combine_best(parts);
    AK_PREPARE(c, set, kSetBest);
    set.integer(1, user_code).integer(2, best.score).integer(3, best.wave);
    if (best.at) set.integer(4, *best.at);  // unbound is NULL: off the board
    if (set.step() != SQLITE_DONE) return c.failure();
    return {};
  }

  Result<std::optional<RankedScore>> board_entry_of(std::string_view id) override {
    AK_TRY(conn, borrow());
    AK_PREPARE(*conn.get(), q, kBoardEntryOf);
    q.text(1, id);
    int rc = q.step();
    if (rc == SQLITE_DONE) return std::optional<RankedScore>{};
    if (rc != SQLITE_ROW) return conn.get()->failure();
    return std::optional<RankedScore>{
        RankedScore{0, q.col_text(0), q.col_int(1), q.col_int(2), q.col_int(3) != 0}};
  }

  // Counts flagged runs too; an unknown user has 0.
  Result<std::int64_t> run_count(std::string_view id) override {
    AK_TRY(conn, borrow());
    AK_PREPARE(*conn.get(), q, kRunCount);
    q.text(1, id);
    if (q.step() != SQLITE_ROW) return conn.get()->failure();
    return q.col_int(0);
  }

  // The body of both ways to record a run. It must run on the writer, inside a job: if the insert
  // fails after the best was raised, the job's savepoint takes the raise back as well.
  static Result<void> record_run_on(Connection& c, std::string_view id, std::int64_t score, std::int64_t wave,
                                    std::string_view run_id, RunOutcome& outcome) {
    // One time for the best and for the run's row. rework_best later takes best_at from
    // created_at, so the two have to agree.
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
        return {};
      }
      if (rc != SQLITE_DONE) return c.failure();
    }
    {
      // A player whose best of 500 came from a report with wave 0 gets the wave filled in by a run
      // of 500 with wave 12, while best_at stays as it was. A lower score changes no value but
      // still returns the code, so the run is stored below.
      AK_PREPARE(c, raise, kRaiseBest);
      raise.text(1, id).integer(2, score).integer(3, wave).integer(4, at);
      int rc = raise.step();
      // No row means unknown or banned, and in either case the run is not stored.
      if (rc == SQLITE_DONE) {
        AK_TRY(found, find_user_on(c, id));
        outcome = found.has_value() ? RunOutcome::Banned : RunOutcome::UnknownUser;
        return {};
      }
      if (rc != SQLITE_ROW) return c.failure();
      code = raise.col_int(0);
      if (raise.step() != SQLITE_DONE) return c.failure();
    }
    AK_PREPARE(c, run, kInsertRun);
    run.integer(1, code).integer(2, score).integer(3, wave).integer(4, at);
    if (!run_id.empty()) run.text(5, run_id);  // unbound is NULL: a run without an id
    if (run.step() != SQLITE_DONE) return c.failure();
    return {};
  }

  // Brings the schema up to date, recording each version as it goes, so a database already up to
  // date is left as it is.
  static Result<void> apply_migrations(Connection& c) {
    if (auto st = c.exec("CREATE TABLE IF NOT EXISTS schema_migrations ("
                         " version INTEGER PRIMARY KEY, applied_at INTEGER NOT NULL)");
        !st)
      return st;
    std::int64_t current = 0;
    {
      // Finished before the migrations run: an open read keeps DROP INDEX from running.
      AK_PREPARE(c, v, kVersion);
      if (v.step() != SQLITE_ROW) return c.failure();
      current = v.col_int(0);
    }
    // The highest recorded version decides: at 7, versions up to 7 are skipped and 8 runs. A new
    // migration therefore needs a number above those already applied, and the list has to be in
    // ascending order.
    for (const auto& m : sqlite_migrations()) {
      if (m.version <= current) continue;
      AK_TRY_VOID(c.exec(m.sql));
      AK_PREPARE(c, rec, kRecordVersion);
      rec.integer(1, m.version).integer(2, now_ms());
      if (rec.step() != SQLITE_DONE) return c.failure();
    }
    return {};
  }

 private:
  // One statement changing at most the user's row, given the id and an optional text; true
  // when it changed one.
  Result<bool> change_one(const char* sql, std::string_view id, std::string_view text) {
    bool matched = false;
    AK_TRY_VOID(write([&](Connection& c) -> Result<void> {
      // The statement cache goes by the pointer, so sql has to be one of the constants and not a
      // string built for the call.
      AK_PREPARE(c, q, sql);
      q.text(1, id);
      // kClearKeyHash has no second parameter, which is why an empty text is not bound.
      if (!text.empty()) q.text(2, text);
      if (q.step() != SQLITE_DONE) return c.failure();
      matched = c.changes() == 1;
      return {};
    }));
    return matched;
  }

  // A reader connection lent to one caller and handed back to the pool afterwards; or,
  // inside share_reads, the thread's shared one, which stays with its SharedReads.
  class Lease {
   public:
    // An owned lease keeps the connection from any other thread until it is handed back. This
    // matters because connections are opened without SQLite's own mutex.
    Lease(SqliteStore& store, std::unique_ptr<Connection> conn)
        : store_(&store), owned_(std::move(conn)), conn_(owned_.get()) {}
    // owned_ stays empty, so ending this lease gives nothing back: the connection still belongs to
    // the open batch.
    explicit Lease(Connection& shared) : store_(nullptr), conn_(&shared) {}
    // The move empties owned_ in the source, so only the final holder returns the connection.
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
    // From here on, borrow() on this thread lends out this connection. begin_read_now must have
    // succeeded on it, since the destructor ends that transaction.
    SharedReads(const SqliteStore& store, Lease lease) : lease_(std::move(lease)) {
      held_ = {&store, lease_.get()};
    }
    ~SharedReads() {
      // The mark goes first, so no later read picks this connection. The lease ends after this
      // body, so the connection enters the pool with its transaction finished.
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
  // One slot per thread for all stores together; the store pointer tells whose connection it is.
  static thread_local Held held_;

  // A pooled connection, or none when every one is lent out.
  std::optional<Lease> borrow_open() {
    // The mutex covers just the list. A connection taken out belongs to its lease alone and is
    // used without the lock.
    std::lock_guard lock(pool_mutex_);
    if (pool_.empty()) return std::nullopt;
    auto conn = std::move(pool_.back());
    pool_.pop_back();
    return Lease(*this, std::move(conn));
  }

  Result<Lease> borrow() {
    // The shared connection comes first, or a read inside a batch would see another state of the
    // database than the rest of it.
    if (held_.store == this) return Lease(*held_.conn);
    if (auto pooled = borrow_open()) return std::move(*pooled);
    // Opened outside the pool's lock, so a slow open does not hold up other readers. The
    // connection joins the pool afterwards, which thus grows to the largest number of readers at
    // one time.
    AK_TRY(conn, Connection::open(path_));
    return Lease(*this, std::move(conn));
  }

  void give_back(std::unique_ptr<Connection> conn) {
    std::lock_guard lock(pool_mutex_);
    pool_.push_back(std::move(conn));
  }

  // body may run and still be undone if the commit fails, so its effects outside the database
  // count only once done has been called without an error.
  struct WriteJob {
    std::function<Result<void>(Connection&)> body;
    std::function<void(Result<void>)> done;  // on the writer, once the batch is committed (or failed)
  };

  // Queues the job and waits for its answer. Called on the writer thread, it would wait for itself
  // forever, so neither a body nor a done callback may use it.
  Result<void> write(std::function<Result<void>(Connection&)> body) {
    std::promise<Result<void>> result;
    auto done = result.get_future();
    write_then(std::move(body), [&result](Result<void> st) { result.set_value(std::move(st)); });
    return done.get();
  }

  // Answers each job exactly once: through the writer if it was queued, or here if the store is
  // closing.
  void write_then(std::function<Result<void>(Connection&)> body, std::function<void(Result<void>)> done) {
    {
      std::lock_guard lock(queue_mutex_);
      if (!stopping_) {
        queue_.push_back({std::move(body), std::move(done)});
        // Marks the job as queued, because a moved-from function is not certain to be empty.
        done = nullptr;
      }
    }
    // Called after the lock is released, so a callback that queues another write does not block on
    // the queue's mutex.
    if (done) return done(Error{"store is closing", ErrorKind::kUnavailable});
    queue_cv_.notify_one();
  }

  void write_loop() {
    for (;;) {
      std::deque<WriteJob> batch;
      {
        std::unique_lock lock(queue_mutex_);
        queue_cv_.wait(lock, [&] { return stopping_ || !queue_.empty(); });
        // Checking the queue and not the flag is what lets the jobs queued before the stop still
        // be written.
        if (queue_.empty()) return;  // stopping with nothing left to write
        while (!queue_.empty() && batch.size() < kMaxBatch) {
          batch.push_back(std::move(queue_.front()));
          queue_.pop_front();
        }
      }
      // Runs without the lock, so callers keep queueing during the commit. What gathers meanwhile
      // forms the next batch, so batches grow with the load.
      run_batch(batch);
    }
  }

  // One transaction for the whole batch; each job in its own savepoint so a failing job
  // rolls back alone. Nobody hears back before COMMIT has returned.
  void run_batch(std::deque<WriteJob>& batch) {
    Connection& c = *writer_conn_;
    // IMMEDIATE takes the write lock at the start, so a wait for another process happens before
    // any job has run. If it fails, no body runs and each job gets the same error.
    if (auto st = c.exec("BEGIN IMMEDIATE"); !st) {
      for (auto& job : batch) job.done(st);
      return;
    }
    std::vector<Result<void>> results;
    results.reserve(batch.size());
    for (auto& job : batch) {
      (void)c.run("SAVEPOINT job");
      Result<void> st = job.body(c);
      // ROLLBACK TO undoes the job but leaves its savepoint open, so the RELEASE that follows is
      // needed after a failure as well.
      if (!st) (void)c.run("ROLLBACK TO job");
      (void)c.run("RELEASE job");
      // Kept until after the commit: a job that went well may not say so before its data is on
      // disk.
      results.push_back(std::move(st));
    }
    if (auto st = c.exec("COMMIT"); !st) {
      (void)c.exec("ROLLBACK");
      // Nothing was stored, so jobs whose own body succeeded get the commit's error too.
      for (auto& job : batch) job.done(st);
      return;
    }
    // Answers go out in the order the jobs were queued, on this thread, and the next batch waits
    // until the callbacks return.
    for (std::size_t i = 0; i < batch.size(); ++i) batch[i].done(std::move(results[i]));
  }

  std::string path_;
  // Once the writer thread has started, only that thread uses it.
  std::unique_ptr<Connection> writer_conn_;

  std::mutex pool_mutex_;
  // Idle reader connections, used from the back, so the one returned last, with its statements
  // already prepared, goes out first.
  std::vector<std::unique_ptr<Connection>> pool_;

  std::mutex queue_mutex_;
  std::condition_variable queue_cv_;
  std::deque<WriteJob> queue_;
  // Guarded by queue_mutex_ like the queue, so a job is either queued before the stop and written,
  // or refused.
  bool stopping_ = false;
  std::thread writer_;
};

thread_local SqliteStore::Held SqliteStore::held_;

}  // namespace

// Opens or creates the file and starts the writer thread. The tables are not made here; the caller
// runs migrate() next.
Result<std::unique_ptr<Store>> open_sqlite_store(const std::string& path) {
  if (path.empty()) return Error{"sqlite store needs a file path", ErrorKind::kInvalid};
  // The writing connection is opened before the store exists, so a file that cannot be opened
  // gives an error with no thread to stop.
  AK_TRY(writer, Connection::open(path));
  return std::unique_ptr<Store>(std::make_unique<SqliteStore>(path, std::move(writer)));
}

}  // namespace ak::server
