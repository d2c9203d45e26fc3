#include "postgres_store.hpp"

#include <unistd.h>

#include <algorithm>
#include <boost/asio/io_context.hpp>
#include <boost/asio/posix/stream_descriptor.hpp>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>
#include <unordered_map>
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

constexpr Query kFindUser{"find_user",
                          "SELECT code, user_id, banned, best_score, best_wave, COALESCE(key_hash, '') FROM "
                          "users WHERE user_id = $1"};
constexpr Query kInsertUser{
    "insert_user",
    "INSERT INTO users (user_id, created_at, key_hash) VALUES ($1, $2::bigint, NULLIF($3, ''))"
    " ON CONFLICT (user_id) DO NOTHING RETURNING code"};
constexpr Query kSetKeyHash{
    "set_key_hash", "UPDATE users SET key_hash = $2 WHERE user_id = $1 AND key_hash IS NULL RETURNING code"};
constexpr Query kRenameUser{"rename_user",
                            "UPDATE users SET user_id = $2 WHERE user_id = $1"
                            " AND NOT EXISTS (SELECT 1 FROM users WHERE user_id = $2) RETURNING code"};
constexpr Query kClearKeyHash{"clear_key_hash",
                              "UPDATE users SET key_hash = NULL WHERE user_id = $1 RETURNING code"};
// One round trip for the login checks of a batch: the ids as one text[] parameter.
constexpr Query kFindUsers{
    "find_users",
    "SELECT code, user_id, banned, best_score, best_wave, COALESCE(key_hash, '') FROM users"
    " WHERE user_id = ANY($1::text[])"};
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
// One upload in one statement, for the grouped commits: the user's row locked, the run kept
// unless its RunId was kept before (ON CONFLICT waits for a concurrent upload of that run, in
// any process, and then sees it), the best raised only by a run kept now.
constexpr Query kUploadRun{
    "upload_run",
    "WITH u AS (SELECT code, banned FROM users WHERE user_id = $1 FOR UPDATE),"
    " ins AS (INSERT INTO runs (user_code, score, wave, created_at, run_id)"
    " SELECT code, $2::bigint, $3::bigint, $4::bigint, NULLIF($5, '') FROM u WHERE NOT banned"
    " ON CONFLICT (user_code, run_id) WHERE run_id IS NOT NULL DO NOTHING RETURNING user_code),"
    " raise AS (UPDATE users SET best_score = GREATEST(best_score, $2::bigint),"
    " best_wave = CASE WHEN $2::bigint > best_score OR best_at IS NULL OR ($2::bigint = best_score AND "
    "$3::bigint > best_wave) THEN $3::bigint ELSE best_wave END,"
    " best_at = CASE WHEN $2::bigint > best_score OR best_at IS NULL THEN $4::bigint ELSE best_at END"
    " WHERE code IN (SELECT user_code FROM ins) RETURNING code)"
    " SELECT (SELECT count(*) FROM u), COALESCE((SELECT bool_or(banned) FROM u), false),"
    " (SELECT count(*) FROM ins), (SELECT count(*) FROM raise)"};
constexpr Query kInsertRun{"insert_run",
                           "INSERT INTO runs (user_code, score, wave, created_at, run_id)"
                           " VALUES ($1::bigint, $2::bigint, $3::bigint, $4::bigint, $5)"};
constexpr Query kSubmitBest{
    "submit_best",
    "UPDATE users SET best_score = GREATEST(best_score, $2::bigint),"
    " best_at = CASE WHEN $2::bigint > best_score OR best_at IS NULL THEN $3::bigint ELSE best_at END,"
    " report_at = CASE WHEN report_best IS NULL OR $2::bigint > report_best THEN $3::bigint ELSE report_at "
    "END,"
    " report_best = GREATEST(report_best, $2::bigint)"
    " WHERE user_id = $1 AND NOT banned RETURNING code"};
constexpr Query kListUsers{"list_users",
                           "SELECT code, user_id, banned, best_score, best_wave, COALESCE(key_hash, '')"
                           " FROM users ORDER BY code"};
// A row is verified when the player's best verified run reaches the score on the board (a
// verified run is never flagged, so it never lies above the best).
#define AK_VERIFIED_BEST "(u.verified_at IS NOT NULL AND u.verified_best = u.best_score)"
constexpr Query kTop{"top", "SELECT u.user_id, u.best_score, u.best_wave, " AK_VERIFIED_BEST
                            " FROM users u WHERE u.best_at IS NOT NULL AND NOT u.banned"
                            " ORDER BY u.best_score DESC, u.best_at, u.code LIMIT $1::bigint"};
constexpr Query kBoardEntryOf{
    "board_entry_of", "SELECT u.user_id, u.best_score, u.best_wave, " AK_VERIFIED_BEST
                      " FROM users u WHERE u.user_id = $1 AND u.best_at IS NOT NULL AND NOT u.banned"};
#undef AK_VERIFIED_BEST
constexpr Query kTopVerified{"top_verified",
                             "SELECT user_id, verified_best, verified_wave FROM users"
                             " WHERE verified_at IS NOT NULL AND NOT banned"
                             " ORDER BY verified_best DESC, verified_at, code LIMIT $1::bigint"};
constexpr Query kVerifiedEntryOf{"verified_entry_of",
                                 "SELECT user_id, verified_best, verified_wave FROM users"
                                 " WHERE user_id = $1 AND verified_at IS NOT NULL AND NOT banned"};
// Rows changed by transactions from the horizon on, and the next horizon: the oldest
// transaction still running when the rows were read. Every change below it has committed
// and was read now or before; one at or above it is read again next time.
constexpr Query kBoardChanges{
    "board_changes",
    "WITH h AS (SELECT pg_snapshot_xmin(pg_current_snapshot())::text AS next)"
    " SELECT h.next, u.code, u.best_score, u.best_at IS NOT NULL AND NOT u.banned, u.verified_best,"
    " u.verified_at IS NOT NULL AND NOT u.banned"
    " FROM h LEFT JOIN users u ON u.board_xid >= $1::text::xid8"};
// Verdicts only ever add verified runs, so the best verified run only rises, like the best.
constexpr Query kRaiseVerified{
    "raise_verified",
    "UPDATE users SET verified_best = GREATEST(verified_best, r.score),"
    " verified_wave = CASE WHEN verified_at IS NULL OR r.score > verified_best"
    " OR (r.score = verified_best AND r.wave > verified_wave) THEN r.wave ELSE verified_wave END,"
    " verified_at = CASE WHEN verified_at IS NULL OR r.score > verified_best THEN r.created_at"
    " WHEN r.score = verified_best THEN LEAST(verified_at, r.created_at) ELSE verified_at END"
    " FROM (SELECT r.user_code, r.score, COALESCE(p.checked_wave, r.wave) AS wave, r.created_at FROM runs r"
    " JOIN replays p ON p.run = r.id WHERE r.id = $1::bigint) AS r"
    " WHERE users.code = r.user_code"};
// A daily run verified: the player's best of its day, the earlier of two equal scores kept.
constexpr Query kRaiseDaily{
    "raise_daily",
    "INSERT INTO daily_best (day, user_code, score, wave, reached_at, run)"
    " SELECT $2::bigint, r.user_code, r.score, COALESCE(p.checked_wave, r.wave), r.created_at, r.id"
    " FROM runs r JOIN replays p ON p.run = r.id WHERE r.id = $1::bigint"
    " ON CONFLICT (day, user_code) DO UPDATE SET score = excluded.score, wave = excluded.wave,"
    " reached_at = excluded.reached_at, run = excluded.run"
    " WHERE excluded.score > daily_best.score"
    " OR (excluded.score = daily_best.score AND excluded.reached_at < daily_best.reached_at)"};
// As kBoardChanges, over the day boards.
constexpr Query kDayChanges{
    "day_changes",
    "WITH h AS (SELECT pg_snapshot_xmin(pg_current_snapshot())::text AS next)"
    " SELECT h.next, d.day, d.user_code, d.score, u.banned FROM h"
    " LEFT JOIN (daily_best d JOIN users u ON u.code = d.user_code) ON d.board_xid >= $1::text::xid8"};
constexpr Query kDayRows{"day_rows",
                         "SELECT d.day, d.user_code, d.score, u.banned FROM daily_best d"
                         " JOIN users u ON u.code = d.user_code WHERE d.day = $1::bigint"};
constexpr Query kTopOfDay{
    "top_of_day",
    "SELECT u.user_id, d.score, d.wave FROM daily_best d JOIN users u ON u.code = d.user_code"
    " WHERE d.day = $1::bigint AND NOT u.banned"
    " ORDER BY d.score DESC, d.reached_at, d.user_code LIMIT $2::bigint"};
constexpr Query kDayEntryOf{
    "day_entry_of",
    "SELECT u.user_id, d.score, d.wave FROM users u JOIN daily_best d ON d.user_code = u.code"
    " WHERE u.user_id = $2 AND d.day = $1::bigint AND NOT u.banned"};
constexpr Query kFindRun{"find_run",
                         "SELECT id, score FROM runs WHERE user_code = $1::bigint AND run_id = $2"};
// Several processes may take the same replay at once: the key keeps the first.
constexpr Query kInsertReplay{"insert_replay",
                              "INSERT INTO replays (run, bytes, uploaded_at, user_code, size)"
                              " VALUES ($1::bigint, $2::bytea, $3::bigint, $4::bigint, $5::bigint)"
                              " ON CONFLICT (run) DO NOTHING RETURNING run"};
// A user's uploads from several processes take their turns, so the bounds hold exactly.
constexpr Query kLockUserCode{"lock_user_code", "SELECT code FROM users WHERE code = $1::bigint FOR UPDATE"};
constexpr Query kHasReplay{"has_replay", "SELECT 1 FROM replays WHERE run = $1::bigint"};
constexpr Query kWaitingOf{"waiting_of",
                           "SELECT COUNT(*) FROM replays WHERE user_code = $1::bigint"
                           " AND state = 'unchecked' AND reason = ''"};
constexpr Query kBytesOf{"bytes_of",
                         "SELECT COALESCE(SUM(size), 0) FROM replays WHERE user_code = $1::bigint"};
constexpr Query kBytesOfUser{
    "bytes_of_user",
    "SELECT COALESCE(SUM(p.size), 0) FROM replays p JOIN users u ON u.code = p.user_code"
    " WHERE u.user_id = $1"};
constexpr Query kPark{"park_replay",
                      "UPDATE replays SET reason = $2 WHERE run = $1::bigint AND state = 'unchecked'"
                      " AND reason = '' RETURNING run"};
constexpr Query kUnpark{
    "unpark_replays",
    "UPDATE replays SET reason = '' WHERE state = 'unchecked' AND reason <> '' AND checked_at IS NULL"};
constexpr Query kDropFlagged{"drop_flagged",
                             "UPDATE replays SET bytes = ''::bytea, size = 0"
                             " WHERE state IN ('mismatch', 'unreadable') AND checked_at < $1::bigint"
                             " AND size > 0 RETURNING run"};
// The turns are counted over the replays that were waiting as the round began, those checked
// since included, so they stay put while the round goes on.
constexpr Query kUnchecked{
    "unchecked",
    "SELECT p.run, u.user_id, r.run_id, r.score, encode(p.bytes, 'hex'), w.turn FROM"
    " (SELECT run, ROW_NUMBER() OVER (PARTITION BY user_code ORDER BY run) AS turn FROM"
    " (SELECT run, user_code FROM replays WHERE state = 'unchecked' AND uploaded_at < $3::bigint"
    " UNION ALL SELECT run, user_code FROM replays WHERE checked_at >= $3::bigint"
    " AND uploaded_at < $3::bigint) AS waiting) AS w"
    " JOIN replays p ON p.run = w.run JOIN runs r ON r.id = p.run JOIN users u ON u.code = r.user_code"
    " WHERE p.state = 'unchecked' AND p.reason = '' AND p.checked_at IS NULL"
    " AND (w.turn > $1::bigint OR (w.turn = $1::bigint AND w.run > $2::bigint))"
    " ORDER BY w.turn, w.run LIMIT $4::bigint"};
// The round's next replays, less those another holder has a live claim on ($5 the holder,
// $6 now); each locked without waiting (a claimant at the same moment keeps those it
// locked) and claimed until $7. The claim is tested again as the row is locked: a claim
// committed since the statement began is seen only there.
constexpr Query kClaim{
    "claim_replays",
    "WITH pick AS (SELECT w.run, w.turn FROM"
    " (SELECT run, ROW_NUMBER() OVER (PARTITION BY user_code ORDER BY run) AS turn FROM"
    " (SELECT run, user_code FROM replays WHERE state = 'unchecked' AND uploaded_at < $3::bigint"
    " UNION ALL SELECT run, user_code FROM replays WHERE checked_at >= $3::bigint"
    " AND uploaded_at < $3::bigint) AS waiting) AS w"
    " JOIN replays p ON p.run = w.run"
    " WHERE p.state = 'unchecked' AND p.reason = '' AND p.checked_at IS NULL"
    " AND (p.claimed_until IS NULL OR p.claimed_until <= $6::bigint OR p.claimed_by = $5)"
    " AND (w.turn > $1::bigint OR (w.turn = $1::bigint AND w.run > $2::bigint))"
    " ORDER BY w.turn, w.run LIMIT $4::bigint),"
    " locked AS (SELECT run FROM replays WHERE run IN (SELECT run FROM pick) AND state = 'unchecked'"
    " AND checked_at IS NULL AND (claimed_until IS NULL OR claimed_until <= $6::bigint OR claimed_by = $5)"
    " FOR UPDATE SKIP LOCKED),"
    " claimed AS (UPDATE replays SET claimed_by = $5, claimed_until = $7::bigint"
    " WHERE run IN (SELECT run FROM locked) RETURNING run)"
    " SELECT p.run, u.user_id, r.run_id, r.score, encode(p.bytes, 'hex'), pick.turn FROM pick"
    " JOIN claimed c ON c.run = pick.run JOIN replays p ON p.run = pick.run JOIN runs r ON r.id = p.run"
    " JOIN users u ON u.code = r.user_code ORDER BY pick.turn, pick.run"};
constexpr Query kClaimOne{"claim_replay",
                          "UPDATE replays SET claimed_by = $2, claimed_until = $3::bigint"
                          " WHERE run = $1::bigint AND state = 'unchecked' AND checked_at IS NULL"
                          " AND (claimed_until IS NULL OR claimed_until <= $4::bigint OR claimed_by = $2)"
                          " RETURNING run"};
constexpr Query kRenewClaims{"renew_claims",
                             "UPDATE replays SET claimed_until = $3::bigint"
                             " WHERE run = ANY($1::bigint[]) AND claimed_by = $2 AND state = 'unchecked'"};
// The verdict and the best worked out again see the user's row locked, so uploads of the
// same player from other processes wait for them (and the other way round).
constexpr Query kLockRunUser{"lock_run_user",
                             "SELECT u.code, r.score FROM users u JOIN runs r ON r.user_code = u.code"
                             " WHERE r.id = $1::bigint FOR UPDATE OF u"};
constexpr Query kSetVerdict{"set_verdict",
                            "UPDATE replays SET state = $2, reason = $3, checked_at = $4::bigint,"
                            " checked_wave = NULLIF($5, '')::bigint, frames_digest = NULLIF($6, '')"
                            " WHERE run = $1::bigint AND state = 'unchecked' AND checked_at IS NULL"
                            " RETURNING run"};
constexpr Query kFramesSeen{"frames_seen",
                            "SELECT 1 FROM replays WHERE frames_digest = $1 AND run <> $2::bigint"};
// The first process to start keeps its secret; every later one reads it.
constexpr Query kKeepSecret{
    "keep_secret",
    "INSERT INTO server_secrets (name, value) VALUES ('run tickets', decode($1, 'hex'))"
    " ON CONFLICT (name) DO NOTHING"};
constexpr Query kReadSecret{"read_secret",
                            "SELECT encode(value, 'hex') FROM server_secrets WHERE name = 'run tickets'"};
// The best again without the flagged runs: a report still counts, it is no run to flag.
constexpr Query kBestUnflaggedRun{
    "best_unflagged_run",
    "SELECT r.score, MAX(r.wave), MIN(r.created_at) FROM runs r LEFT JOIN replays p ON p.run = r.id"
    " WHERE r.user_code = $1::bigint AND (p.state IS NULL OR p.state IN ('unchecked', 'verified'))"
    " GROUP BY r.score ORDER BY r.score DESC LIMIT 1"};
// The phone reports each run's score beside its upload: a report of a flagged run's score is
// that run's own, and goes with it.
constexpr Query kDropReport{"drop_report",
                            "UPDATE users SET report_best = NULL, report_at = NULL"
                            " WHERE code = $1::bigint AND report_best = $2::bigint"};
constexpr Query kReportBest{"report_best",
                            "SELECT report_best, report_at FROM users WHERE code = $1::bigint"};
constexpr Query kSetBest{"set_best",
                         "UPDATE users SET best_score = $2::bigint, best_wave = $3::bigint,"
                         " best_at = NULLIF($4, '')::bigint WHERE code = $1::bigint"};
constexpr Query kFlagged{"flagged",
                         "SELECT u.user_id, COALESCE(r.run_id, ''), r.score, r.wave, p.state, p.reason,"
                         " p.checked_at FROM replays p JOIN runs r ON r.id = p.run"
                         " JOIN users u ON u.code = r.user_code WHERE p.state IN ('mismatch', 'unreadable')"
                         " ORDER BY p.checked_at DESC, p.run DESC"};
constexpr Query kReplayState{"replay_state",
                             "SELECT p.state FROM replays p JOIN runs r ON r.id = p.run"
                             " JOIN users u ON u.code = r.user_code WHERE u.user_id = $1 AND r.run_id = $2"};
constexpr Query kVerifiedReplay{"verified_replay",
                                "SELECT r.run_id, u.user_id, r.score, COALESCE(p.checked_wave, r.wave), "
                                "encode(p.bytes, 'hex') FROM runs r"
                                " JOIN replays p ON p.run = r.id JOIN users u ON u.code = r.user_code"
                                " WHERE r.run_id = $1 AND p.state = 'verified' AND NOT u.banned LIMIT 1"};
// The top of the verified board, then that player's run of that score.
constexpr Query kBestVerifiedRun{
    "best_verified_run",
    "SELECT r.run_id, u.user_id, r.score, COALESCE(p.checked_wave, r.wave) FROM"
    " (SELECT code, user_id, verified_best FROM users WHERE verified_at IS NOT NULL AND NOT banned"
    " ORDER BY verified_best DESC, verified_at, code LIMIT 1) u"
    " JOIN runs r ON r.user_code = u.code AND r.score = u.verified_best"
    " JOIN replays p ON p.run = r.id AND p.state = 'verified' WHERE r.run_id IS NOT NULL"
    " ORDER BY p.checked_at, r.id LIMIT 1"};
constexpr Query kBestDailyRun{
    "best_daily_run",
    "SELECT r.run_id, u.user_id, d.score, d.wave FROM daily_best d JOIN users u ON u.code = d.user_code"
    " JOIN runs r ON r.id = d.run WHERE d.day = $1 AND NOT u.banned AND r.run_id IS NOT NULL"
    " ORDER BY d.score DESC, d.reached_at, d.user_code LIMIT 1"};
constexpr Query kVerifiedRunIds{
    "verified_run_ids",
    "SELECT DISTINCT ON (u.user_id) u.user_id, r.run_id FROM users u JOIN runs r ON r.user_code = u.code"
    " JOIN replays p ON p.run = r.id WHERE u.user_id = ANY($1::text[]) AND p.state = 'verified'"
    " AND r.run_id IS NOT NULL ORDER BY u.user_id, r.score DESC, p.checked_at, r.id"};
constexpr Query kDailyRunIds{"daily_run_ids",
                             "SELECT u.user_id, r.run_id FROM daily_best d JOIN users u ON u.code = "
                             "d.user_code JOIN runs r ON r.id = d.run"
                             " WHERE u.user_id = ANY($1::text[]) AND d.day = $2 AND r.run_id IS NOT NULL"};
constexpr Query kRunCount{
    "run_count", "SELECT COUNT(*) FROM runs r JOIN users u ON u.code = r.user_code WHERE u.user_id = $1"};
// COALESCE gives 0 for an empty table, where MAX alone would give a NULL that as_int cannot parse.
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
// A text[] in PostgreSQL's array syntax, every element quoted, so any id (commas, braces,
// quotes, the word NULL) stays one element with its exact text. It is a bound parameter, never SQL.
std::string text_array(const std::vector<std::string>& items) {
  std::string out = "{";
  for (std::size_t i = 0; i < items.size(); ++i) {
    if (i) out += ',';
    out += '"';
    for (char c : items[i]) {
      if (c == '"' || c == '\\') out += '\\';
      out += c;
    }
    out += '"';
  }
  out += '}';
  return out;
}

bool is_null(PGresult* r, int row, int col) {
  return PQgetisnull(r, row, col) != 0;
}

// bytea travels as hex text, since every parameter is sent as text.
std::string to_bytea(std::string_view bytes) {
  static const char* const kHex = "0123456789abcdef";
  std::string out = "\\x";
  out.reserve(2 + 2 * bytes.size());
  for (unsigned char b : bytes) {
    out.push_back(kHex[b >> 4]);
    out.push_back(kHex[b & 15]);
  }
  return out;
}
std::string plain_hex(std::string_view bytes) {
  static const char* const kHex = "0123456789abcdef";
  std::string out;
  for (unsigned char b : bytes) {
    out.push_back(kHex[b >> 4]);
    out.push_back(kHex[b & 15]);
  }
  return out;
}
std::string from_hex(std::string_view hex) {
  auto nibble = [](char c) { return c <= '9' ? c - '0' : c - 'a' + 10; };
  std::string out(hex.size() / 2, '\0');
  for (std::size_t i = 0; i < out.size(); ++i)
    out[i] = static_cast<char>(nibble(hex[2 * i]) << 4 | nibble(hex[2 * i + 1]));
  return out;
}

UserRecord user_row(PGresult* r, int row) {
  return {as_int(r, row, 0), as_text(r, row, 1), as_bool(r, row, 2),
          as_int(r, row, 3), as_int(r, row, 4),  as_text(r, row, 5)};
}

// find_users' rows in the order of the ids asked for; none for an id not stored.
std::vector<std::optional<UserRecord>> rows_for(const std::vector<std::string>& ids, PGresult* r) {
  std::unordered_map<std::string, UserRecord> rows;
  for (int i = 0; i < PQntuples(r); ++i) {
    UserRecord u = user_row(r, i);
    rows.emplace(u.id, std::move(u));
  }
  std::vector<std::optional<UserRecord>> found;
  found.reserve(ids.size());
  for (const auto& id : ids) {
    auto it = rows.find(id);
    found.push_back(it == rows.end() ? std::nullopt : std::optional<UserRecord>(it->second));
  }
  return found;
}

// A connection of one event loop's own, used without blocking: a query is sent, the loop
// waits for the socket to be readable, and the answer is read when it is all there.
class PgLoopReads final : public LoopReads {
 public:
  PgLoopReads(boost::asio::io_context& loop, std::unique_ptr<PGconn, pg::ConnDeleter> conn, int fd)
      : conn_(std::move(conn)), socket_(loop, fd) {}
  ~PgLoopReads() override {
    boost::system::error_code ignored;
    socket_.cancel(ignored);
    socket_.close(ignored);
  }

  static std::unique_ptr<LoopReads> open(boost::asio::io_context& loop, const std::string& url) {
    std::unique_ptr<PGconn, pg::ConnDeleter> conn(PQconnectdb(url.c_str()));
    if (!conn || PQstatus(conn.get()) != CONNECTION_OK) return nullptr;
    PQsetNoticeProcessor(
        conn.get(), [](void*, const char*) {}, nullptr);
    PgResult prep(PQprepare(conn.get(), kFindUsers.name, kFindUsers.sql, 0, nullptr));
    if (PQresultStatus(prep.get()) != PGRES_COMMAND_OK || PQsetnonblocking(conn.get(), 1) != 0)
      return nullptr;
    // The loop watches a copy of the socket, so closing it never closes libpq's.
    int fd = ::dup(PQsocket(conn.get()));
    if (fd < 0) return nullptr;
    return std::make_unique<PgLoopReads>(loop, std::move(conn), fd);
  }

  bool ready() const override { return !broken_; }

  void find_users(std::vector<std::string> ids, Found found) override {
    waiting_.push_back({std::move(ids), std::move(found)});
    send_next();
  }

 private:
  struct Ask {
    std::vector<std::string> ids;
    Found found;
  };

  // One query out at a time: libpq takes the next only once the last is read.
  void send_next() {
    if (busy_ || broken_ || waiting_.empty()) return;
    busy_ = true;
    std::string array = text_array(waiting_.front().ids);
    const char* values[] = {array.c_str()};
    if (PQsendQueryPrepared(conn_.get(), kFindUsers.name, 1, values, nullptr, nullptr, 0) != 1)
      return fail(PQerrorMessage(conn_.get()));
    flush();
  }

  void flush() {
    int left = PQflush(conn_.get());
    if (left < 0) return fail(PQerrorMessage(conn_.get()));
    if (left == 1) {
      socket_.async_wait(boost::asio::posix::stream_descriptor::wait_write,
                         [this](boost::system::error_code ec) {
                           if (ec) return fail(ec.message());
                           flush();
                         });
      return;
    }
    wait_for_answer();
  }

  void wait_for_answer() {
    socket_.async_wait(
        boost::asio::posix::stream_descriptor::wait_read, [this](boost::system::error_code ec) {
          if (ec) return fail(ec.message());
          if (PQconsumeInput(conn_.get()) != 1) return fail(PQerrorMessage(conn_.get()));
          if (PQisBusy(conn_.get())) return wait_for_answer();
          Ask ask = std::move(waiting_.front());
          waiting_.pop_front();
          Result<std::vector<std::optional<UserRecord>>> found =
              Error{"postgresql find_users: no answer", ErrorKind::kUnavailable};
          while (PGresult* raw = PQgetResult(conn_.get())) {
            PgResult r(raw);
            if (PQresultStatus(r.get()) == PGRES_TUPLES_OK) {
              found = rows_for(ask.ids, r.get());
            } else {
              found = Error{std::string("postgresql find_users: ") + PQresultErrorMessage(r.get()),
                            pg::postgres_kind(r.get())};
            }
          }
          busy_ = false;
          ask.found(std::move(found));
          send_next();
        });
  }

  // The connection is lost or confused: every waiting read is told, and later ones go elsewhere.
  void fail(const std::string& why) {
    if (!broken_)
      std::fprintf(stderr,
                   "agekeeper-server: a loop's PostgreSQL connection failed (%s); its login checks go "
                   "through the pool\n",
                   why.c_str());
    broken_ = true;
    busy_ = false;
    auto waiting = std::move(waiting_);
    waiting_.clear();
    for (auto& ask : waiting) ask.found(Error{"postgresql find_users: " + why, ErrorKind::kUnavailable});
  }

  std::unique_ptr<PGconn, pg::ConnDeleter> conn_;
  boost::asio::posix::stream_descriptor socket_;
  std::deque<Ask> waiting_;
  bool busy_ = false;
  bool broken_ = false;
};

class PostgresStore final : public Store {
 public:
  PostgresStore(std::string url, std::size_t pool_size) : url_(std::move(url)), max_(pool_size) {
    std::size_t writers = std::clamp<std::size_t>(max_ / 2, 1, kMostUploadWriters);
    for (std::size_t i = 0; i < writers; ++i) writers_.emplace_back([this] { write_loop(); });
  }

  ~PostgresStore() override {
    {
      std::lock_guard lock(queue_mutex_);
      stopping_ = true;
    }
    queue_cv_.notify_all();
    for (auto& w : writers_) w.join();
  }

  // Uploads queue for a few writers, each committing what waits in one transaction; each
  // is answered once that commit is durable.
  bool writes_queue() const override { return true; }

  void record_run_then(std::string_view id, std::int64_t score, std::int64_t wave, std::string_view run_id,
                       RunDone done) override {
    {
      std::lock_guard lock(queue_mutex_);
      if (!stopping_) {
        queue_.push_back({std::string(id), score, wave, std::string(run_id), std::move(done)});
        done = nullptr;
      }
    }
    if (done) return done(Error{"store is closing", ErrorKind::kUnavailable});
    queue_cv_.notify_one();
  }

  Result<void> migrate() override {
    AK_TRY(lease, borrow());
    Connection& c = *lease.get();
    AK_TRY_VOID(c.exec("BEGIN"));
    auto st = migrate_in_transaction(c);
    if (!st) {
      (void)c.exec("ROLLBACK");
      return st;
    }
    return c.exec("COMMIT");
  }

  Result<int> schema_version() override {
    AK_TRY(r, run(kVersion, {}));
    return static_cast<int>(as_int(r.get(), 0, 0));
  }

  Result<std::optional<UserRecord>> find_user(std::string_view id) override {
    AK_TRY(r, run(kFindUser, {std::string(id)}));
    if (PQntuples(r.get()) == 0) return std::optional<UserRecord>{};
    return std::optional<UserRecord>{user_row(r.get(), 0)};
  }

  Result<std::vector<std::optional<UserRecord>>> find_users(const std::vector<std::string>& ids) override {
    AK_TRY(r, run(kFindUsers, {text_array(ids)}));
    return rows_for(ids, r.get());
  }

  std::unique_ptr<LoopReads> loop_reads(boost::asio::io_context& loop) override {
    return PgLoopReads::open(loop, url_);
  }

  Result<Registration> register_user(std::string_view id, std::string_view key_hash) override {
    AK_TRY(r, run(kInsertUser, {std::string(id), std::to_string(now_ms()), std::string(key_hash)}));
    bool created = PQntuples(r.get()) == 1;
    AK_TRY(found, find_user(id));
    if (!found.has_value()) return Error{"user vanished", ErrorKind::kNotFound};
    return Registration{*found, created};
  }

  Result<bool> set_key_hash(std::string_view id, std::string_view key_hash) override {
    AK_TRY(r, run(kSetKeyHash, {std::string(id), std::string(key_hash)}));
    return PQntuples(r.get()) == 1;
  }

  Result<bool> clear_key_hash(std::string_view id) override {
    AK_TRY(r, run(kClearKeyHash, {std::string(id)}));
    return PQntuples(r.get()) == 1;
  }

  Result<bool> rename_user(std::string_view from, std::string_view to) override {
    AK_TRY(r, run(kRenameUser, {std::string(from), std::string(to)}));
    return PQntuples(r.get()) == 1;
  }

  Result<bool> set_banned(std::string_view id, bool banned) override {
    AK_TRY(r, run(kSetBanned, {std::string(id), banned ? "true" : "false"}));
    return PQntuples(r.get()) == 1;
  }

  Result<RunOutcome> record_run(std::string_view id, std::int64_t score, std::int64_t wave,
                                std::string_view run_id) override {
    if (!run_id.empty()) return record_identified_run(id, score, wave, run_id);
    AK_TRY(r, run(kRecordRun,
                  {std::string(id), std::to_string(score), std::to_string(wave), std::to_string(now_ms())}));
    if (PQntuples(r.get()) == 1) return RunOutcome::Stored;
    AK_TRY(found, find_user(id));
    return found.has_value() ? RunOutcome::Banned : RunOutcome::UnknownUser;
  }

  Result<RunOutcome> submit_best(std::string_view id, std::int64_t score) override {
    AK_TRY(r, run(kSubmitBest, {std::string(id), std::to_string(score), std::to_string(now_ms())}));
    if (PQntuples(r.get()) == 1) return RunOutcome::Stored;
    AK_TRY(found, find_user(id));
    return found.has_value() ? RunOutcome::Banned : RunOutcome::UnknownUser;
  }

  Result<std::vector<UserRecord>> list_users() override {
    AK_TRY(r, run(kListUsers, {}));
    std::vector<UserRecord> rows;
    for (int i = 0; i < PQntuples(r.get()); ++i) rows.push_back(user_row(r.get(), i));
    return rows;
  }

  Result<std::vector<RankedScore>> top_scores(int limit) override {
    AK_TRY(r, run(kTop, {std::to_string(limit)}));
    std::vector<RankedScore> rows;
    for (int i = 0; i < PQntuples(r.get()); ++i)
      rows.push_back(
          {0, as_text(r.get(), i, 0), as_int(r.get(), i, 1), as_int(r.get(), i, 2), as_bool(r.get(), i, 3)});
    assign_ranks(rows);
    return rows;
  }

  Result<std::optional<RankedScore>> board_entry_of(std::string_view id) override {
    AK_TRY(r, run(kBoardEntryOf, {std::string(id)}));
    if (PQntuples(r.get()) == 0) return std::optional<RankedScore>{};
    PGresult* p = r.get();
    return std::optional<RankedScore>{
        RankedScore{0, as_text(p, 0, 0), as_int(p, 0, 1), as_int(p, 0, 2), as_bool(p, 0, 3)}};
  }

  Result<BoardChanges> board_changes(std::int64_t horizon) override {
    AK_TRY(r, run(kBoardChanges, {std::to_string(std::max<std::int64_t>(horizon, 0))}));
    PGresult* p = r.get();
    BoardChanges changes{{}, horizon};
    for (int i = 0; i < PQntuples(p); ++i) {
      changes.horizon = std::max(changes.horizon, as_int(p, i, 0));
      if (is_null(p, i, 1)) continue;  // the one row of a store without changes
      BoardRow row{as_int(p, i, 1), {}, {}};
      if (as_bool(p, i, 3)) row.best = as_int(p, i, 2);
      if (as_bool(p, i, 5)) row.verified = as_int(p, i, 4);
      changes.rows.push_back(row);
    }
    return changes;
  }

  Result<DayChanges> day_changes(std::int64_t horizon) override {
    AK_TRY(r, run(kDayChanges, {std::to_string(std::max<std::int64_t>(horizon, 0))}));
    PGresult* p = r.get();
    DayChanges changes{{}, horizon};
    for (int i = 0; i < PQntuples(p); ++i) {
      changes.horizon = std::max(changes.horizon, as_int(p, i, 0));
      if (is_null(p, i, 1)) continue;  // the one row of a store without changes
      DayRow row{as_int(p, i, 1), as_int(p, i, 2), {}};
      if (!as_bool(p, i, 4)) row.score = as_int(p, i, 3);
      changes.rows.push_back(row);
    }
    return changes;
  }

  Result<std::vector<DayRow>> day_rows(std::int64_t day) override {
    AK_TRY(r, run(kDayRows, {std::to_string(day)}));
    PGresult* p = r.get();
    std::vector<DayRow> rows;
    for (int i = 0; i < PQntuples(p); ++i) {
      DayRow row{as_int(p, i, 0), as_int(p, i, 1), {}};
      if (!as_bool(p, i, 3)) row.score = as_int(p, i, 2);
      rows.push_back(row);
    }
    return rows;
  }

  Result<std::vector<RankedScore>> top_of_day(std::int64_t day, int limit) override {
    AK_TRY(r, run(kTopOfDay, {std::to_string(day), std::to_string(limit)}));
    std::vector<RankedScore> rows;
    for (int i = 0; i < PQntuples(r.get()); ++i)
      rows.push_back({0, as_text(r.get(), i, 0), as_int(r.get(), i, 1), as_int(r.get(), i, 2), true});
    assign_ranks(rows);
    return rows;
  }

  Result<std::optional<RankedScore>> day_entry_of(std::int64_t day, std::string_view id) override {
    AK_TRY(r, run(kDayEntryOf, {std::to_string(day), std::string(id)}));
    if (PQntuples(r.get()) == 0) return std::optional<RankedScore>{};
    PGresult* p = r.get();
    return std::optional<RankedScore>{
        RankedScore{0, as_text(p, 0, 0), as_int(p, 0, 1), as_int(p, 0, 2), true}};
  }

  Result<std::vector<RankedScore>> top_verified(int limit) override {
    AK_TRY(r, run(kTopVerified, {std::to_string(limit)}));
    std::vector<RankedScore> rows;
    for (int i = 0; i < PQntuples(r.get()); ++i)
      rows.push_back({0, as_text(r.get(), i, 0), as_int(r.get(), i, 1), as_int(r.get(), i, 2), true});
    assign_ranks(rows);
    return rows;
  }

  Result<std::optional<RankedScore>> verified_entry_of(std::string_view id) override {
    AK_TRY(r, run(kVerifiedEntryOf, {std::string(id)}));
    if (PQntuples(r.get()) == 0) return std::optional<RankedScore>{};
    PGresult* p = r.get();
    return std::optional<RankedScore>{
        RankedScore{0, as_text(p, 0, 0), as_int(p, 0, 1), as_int(p, 0, 2), true}};
  }

  Result<KeptReplay> keep_replay(std::string_view id, std::string_view run_id, std::string_view bytes,
                                 const ReplayBounds& bounds) override {
    AK_TRY(user, find_user(id));
    if (!user.has_value()) return KeptReplay{ReplayOutcome::UnknownUser, {}};
    if ((user)->banned) return KeptReplay{ReplayOutcome::Banned, {}};
    const std::string code = std::to_string((user)->code);
    AK_TRY(found, run(kFindRun, {code, std::string(run_id)}));
    if (PQntuples(found.get()) == 0) return KeptReplay{ReplayOutcome::UnknownRun, {}};
    std::int64_t ref = as_int(found.get(), 0, 0);
    AK_TRY(lease, borrow());
    Connection& c = *lease.get();
    AK_TRY_VOID(c.exec("BEGIN"));
    auto outcome = keep_in_transaction(c, ref, code, bytes, bounds);
    if (!outcome || *outcome != ReplayOutcome::Stored) {
      (void)c.exec("ROLLBACK");
      if (!outcome) return outcome.error();
      return KeptReplay{*outcome, {}};
    }
    AK_TRY_VOID(c.exec("COMMIT"));
    return KeptReplay{ReplayOutcome::Stored,
                      {ref, std::string(id), std::string(run_id), as_int(found.get(), 0, 1), {}}};
  }

  static Result<ReplayOutcome> keep_in_transaction(Connection& c, std::int64_t ref, const std::string& code,
                                                   std::string_view bytes, const ReplayBounds& bounds) {
    AK_TRY_VOID(c.run(kLockUserCode, {code}));
    // A repeat first (the client only missed the answer), then the user's bounds.
    AK_TRY(has, c.run(kHasReplay, {std::to_string(ref)}));
    if (PQntuples(has.get()) > 0) return ReplayOutcome::Repeated;
    const auto size = static_cast<std::int64_t>(bytes.size());
    if (bounds.waiting > 0) {
      AK_TRY(waiting, c.run(kWaitingOf, {code}));
      if (as_int(waiting.get(), 0, 0) >= static_cast<std::int64_t>(bounds.waiting))
        return ReplayOutcome::Busy;
    }
    if (bounds.bytes > 0) {
      AK_TRY(kept, c.run(kBytesOf, {code}));
      if (as_int(kept.get(), 0, 0) + size > bounds.bytes) return ReplayOutcome::OverQuota;
    }
    AK_TRY(stored, c.run(kInsertReplay, {std::to_string(ref), to_bytea(bytes), std::to_string(now_ms()), code,
                                         std::to_string(size)}));
    return PQntuples(stored.get()) == 0 ? ReplayOutcome::Repeated : ReplayOutcome::Stored;
  }

  Result<bool> park_replay(std::int64_t ref, std::string_view reason) override {
    AK_TRY(r, run(kPark, {std::to_string(ref), std::string(reason)}));
    return PQntuples(r.get()) == 1;
  }

  Result<void> unpark_replays() override {
    AK_TRY_VOID(run(kUnpark, {}));
    return {};
  }

  Result<std::int64_t> drop_flagged_bytes(std::int64_t checked_before) override {
    AK_TRY(r, run(kDropFlagged, {std::to_string(checked_before)}));
    return static_cast<std::int64_t>(PQntuples(r.get()));
  }

  Result<std::int64_t> replay_bytes(std::string_view id) override {
    AK_TRY(r, run(kBytesOfUser, {std::string(id)}));
    return as_int(r.get(), 0, 0);
  }

  Result<std::vector<PendingReplay>> unchecked_replays(WaitingCursor after, std::int64_t round_start,
                                                       int limit) override {
    AK_TRY(r, run(kUnchecked, {std::to_string(after.turn), std::to_string(after.run),
                               std::to_string(round_start), std::to_string(limit)}));
    std::vector<PendingReplay> rows;
    PGresult* p = r.get();
    for (int i = 0; i < PQntuples(p); ++i)
      rows.push_back({as_int(p, i, 0), as_text(p, i, 1), as_text(p, i, 2), as_int(p, i, 3),
                      from_hex(as_text(p, i, 4)), as_int(p, i, 5)});
    return rows;
  }

  Result<std::vector<PendingReplay>> claim_replays(WaitingCursor after, std::int64_t round_start, int limit,
                                                   const ReplayClaim& claim) override {
    auto r = run(
        kClaim, {std::to_string(after.turn), std::to_string(after.run), std::to_string(round_start),
                 std::to_string(limit), claim.holder, std::to_string(now_ms()), std::to_string(claim.until)});
    if (!r) return r.error();
    std::vector<PendingReplay> rows;
    PGresult* p = r->get();
    for (int i = 0; i < PQntuples(p); ++i)
      rows.push_back({as_int(p, i, 0), as_text(p, i, 1), as_text(p, i, 2), as_int(p, i, 3),
                      from_hex(as_text(p, i, 4)), as_int(p, i, 5)});
    return rows;
  }

  Result<bool> claim_replay(std::int64_t ref, const ReplayClaim& claim) override {
    auto r = run(kClaimOne,
                 {std::to_string(ref), claim.holder, std::to_string(claim.until), std::to_string(now_ms())});
    if (!r) return r.error();
    return PQntuples(r->get()) == 1;
  }

  Result<void> renew_claims(const std::vector<std::int64_t>& runs, const ReplayClaim& claim) override {
    if (runs.empty()) return {};
    std::string array = "{";
    for (std::size_t i = 0; i < runs.size(); ++i) {
      if (i > 0) array += ',';
      array += std::to_string(runs[i]);
    }
    array += '}';
    auto r = run(kRenewClaims, {array, claim.holder, std::to_string(claim.until)});
    if (!r) return r.error();
    return {};
  }

  Result<std::string> run_secret(std::string_view fresh) override {
    if (!fresh.empty()) {
      AK_TRY_VOID(run(kKeepSecret, {plain_hex(fresh)}));
    }
    AK_TRY(r, run(kReadSecret, {}));
    if (PQntuples(r.get()) == 0) return std::string();
    return from_hex(as_text(r.get(), 0, 0));
  }

  Result<bool> set_verdict(std::int64_t ref, ReplayState state, std::string_view reason,
                           const CheckedPlay& play) override {
    AK_TRY(lease, borrow());
    Connection& c = *lease.get();
    AK_TRY_VOID(c.exec("BEGIN"));
    auto changed = set_verdict_in_transaction(c, ref, state, reason, play);
    if (!changed) {
      (void)c.exec("ROLLBACK");
      return changed;
    }
    AK_TRY_VOID(c.exec("COMMIT"));
    return changed;
  }

  Result<std::vector<FlaggedRun>> flagged_runs() override {
    AK_TRY(r, run(kFlagged, {}));
    std::vector<FlaggedRun> rows;
    PGresult* p = r.get();
    for (int i = 0; i < PQntuples(p); ++i)
      rows.push_back({as_text(p, i, 0), as_text(p, i, 1), as_int(p, i, 2), as_int(p, i, 3),
                      replay_state_from_name(as_text(p, i, 4)).value_or(ReplayState::Mismatch),
                      as_text(p, i, 5), is_null(p, i, 6) ? 0 : as_int(p, i, 6)});
    return rows;
  }

  Result<std::optional<WatchableRun>> verified_replay(std::string_view run_id) override {
    auto r = run(kVerifiedReplay, {std::string(run_id)});
    if (!r) return r.error();
    PGresult* p = r->get();
    if (PQntuples(p) == 0) return std::optional<WatchableRun>{};
    return std::optional<WatchableRun>{WatchableRun{as_text(p, 0, 0), as_text(p, 0, 1), as_int(p, 0, 2),
                                                    as_int(p, 0, 3), from_hex(as_text(p, 0, 4))}};
  }

  Result<std::optional<WatchableRun>> best_verified_run(std::optional<std::int64_t> day) override {
    AK_TRY(r, day ? run(kBestDailyRun, {std::to_string(*day)}) : run(kBestVerifiedRun, {}));
    PGresult* p = r.get();
    if (PQntuples(p) == 0) return std::optional<WatchableRun>{};
    return std::optional<WatchableRun>{
        WatchableRun{as_text(p, 0, 0), as_text(p, 0, 1), as_int(p, 0, 2), as_int(p, 0, 3), {}}};
  }

  Result<std::vector<std::pair<std::string, std::string>>> verified_run_ids(
      const std::vector<std::string>& ids, std::optional<std::int64_t> day) override {
    AK_TRY(r, day ? run(kDailyRunIds, {text_array(ids), std::to_string(*day)})
                  : run(kVerifiedRunIds, {text_array(ids)}));
    std::vector<std::pair<std::string, std::string>> found;
    for (int i = 0; i < PQntuples(r.get()); ++i)
      found.emplace_back(as_text(r.get(), i, 0), as_text(r.get(), i, 1));
    return found;
  }

  Result<std::optional<ReplayState>> replay_state(std::string_view id, std::string_view run_id) override {
    AK_TRY(r, run(kReplayState, {std::string(id), std::string(run_id)}));
    if (PQntuples(r.get()) == 0) return std::optional<ReplayState>{};
    return replay_state_from_name(as_text(r.get(), 0, 0));
  }

  Result<std::int64_t> run_count(std::string_view id) override {
    AK_TRY(r, run(kRunCount, {std::string(id)}));
    return as_int(r.get(), 0, 0);
  }

 private:
  Result<RunOutcome> record_identified_run(std::string_view id, std::int64_t score, std::int64_t wave,
                                           std::string_view run_id) {
    AK_TRY(lease, borrow());
    Connection& c = *lease.get();
    AK_TRY_VOID(c.exec("BEGIN"));
    auto outcome = record_identified_run_in_transaction(c, id, score, wave, run_id);
    if (!outcome) {
      (void)c.exec("ROLLBACK");
      return outcome;
    }
    AK_TRY_VOID(c.exec("COMMIT"));
    return outcome;
  }

  static Result<RunOutcome> record_identified_run_in_transaction(Connection& c, std::string_view id,
                                                                 std::int64_t score, std::int64_t wave,
                                                                 std::string_view run_id) {
    AK_TRY(user, c.run(kLockUser, {std::string(id)}));
    if (PQntuples(user.get()) == 0) return RunOutcome::UnknownUser;
    if (as_bool(user.get(), 0, 1)) return RunOutcome::Banned;
    std::string code = as_text(user.get(), 0, 0);
    // A statement after the lock sees what the upload that held it committed.
    AK_TRY(seen, c.run(kSeenRun, {code, std::string(run_id)}));
    if (PQntuples(seen.get()) > 0) return RunOutcome::Repeated;
    std::string at = std::to_string(now_ms());
    AK_TRY_VOID(c.run(kRaiseBest, {code, std::to_string(score), std::to_string(wave), at}));
    AK_TRY_VOID(
        c.run(kInsertRun, {code, std::to_string(score), std::to_string(wave), at, std::string(run_id)}));
    return RunOutcome::Stored;
  }

  static Result<bool> set_verdict_in_transaction(Connection& c, std::int64_t ref, ReplayState state,
                                                 std::string_view reason, const CheckedPlay& play) {
    AK_TRY(user, c.run(kLockRunUser, {std::to_string(ref)}));
    if (PQntuples(user.get()) == 0) return false;
    std::string code = as_text(user.get(), 0, 0);
    std::string score = as_text(user.get(), 0, 1);
    std::string why(reason);
    if (state == ReplayState::Verified && !play.frames_digest.empty()) {
      AK_TRY(seen, c.run(kFramesSeen, {play.frames_digest, std::to_string(ref)}));
      if (PQntuples(seen.get()) > 0) {
        state = ReplayState::Mismatch;
        why = kSameFrames;
      }
    }
    const std::string digest = state == ReplayState::Verified ? play.frames_digest : std::string();
    AK_TRY(set,
           c.run(kSetVerdict, {std::to_string(ref), replay_state_name(state), why, std::to_string(now_ms()),
                               play.wave ? std::to_string(*play.wave) : std::string(), digest}));
    if (PQntuples(set.get()) == 0) return false;
    if (state == ReplayState::Verified) {
      AK_TRY_VOID(c.run(kRaiseVerified, {std::to_string(ref)}));
      if (play.day) AK_TRY_VOID(c.run(kRaiseDaily, {std::to_string(ref), std::to_string(*play.day)}));
      return true;
    }
    if (state != ReplayState::Mismatch && state != ReplayState::Unreadable) return true;

    AK_TRY_VOID(c.run(kDropReport, {code, score}));
    BestParts parts;
    AK_TRY(best_run, c.run(kBestUnflaggedRun, {code}));
    if (PQntuples(best_run.get()) > 0) {
      PGresult* p = best_run.get();
      parts.run = BestPart{as_int(p, 0, 0), as_int(p, 0, 1), as_int(p, 0, 2)};
    }
    AK_TRY(report, c.run(kReportBest, {code}));
    if (PQntuples(report.get()) > 0 && !is_null(report.get(), 0, 0))
      parts.report = BestPart{as_int(report.get(), 0, 0), 0, as_int(report.get(), 0, 1)};
    Best best = combine_best(parts);
    AK_TRY_VOID(c.run(kSetBest, {code, std::to_string(best.score), std::to_string(best.wave),
                                 best.at ? std::to_string(*best.at) : std::string()}));
    return true;
  }

  // Owns a borrowed connection and returns it to the pool on every way out, early error returns
  // included. It keeps a plain pointer to the store, so it must not outlive it.
  class Lease {
   public:
    Lease(PostgresStore& store, std::unique_ptr<Connection> conn) : store_(&store), conn_(std::move(conn)) {}
    // Moving empties the source's conn_, so the connection goes back once, from the last holder.
    Lease(Lease&&) = default;
    ~Lease() {
      if (conn_) store_->give_back(std::move(conn_));
    }
    Connection* get() { return conn_.get(); }

   private:
    PostgresStore* store_;
    std::unique_ptr<Connection> conn_;
  };

  // Hands out an idle connection, opens a new one while the pool is below max_, or else waits for
  // a return. With max_ = 2 and both lent out, a third caller sleeps until give_back wakes it.
  Result<Lease> borrow() {
    {
      std::unique_lock lock(mutex_);
      cv_.wait(lock, [&] { return !idle_.empty() || open_ < max_; });
      if (!idle_.empty()) {
        // The one returned last is taken first; it keeps the statements it has prepared, which
        // saves preparing them again.
        auto conn = std::move(idle_.back());
        idle_.pop_back();
        return Lease(*this, std::move(conn));
      }
      // Counted before the lock is released, so that callers connecting at the same time cannot
      // exceed max_ together. Connecting itself runs unlocked, as it may be slow and others can
      // use the pool meanwhile.
      ++open_;
    }
    auto conn = Connection::open(url_);
    if (!conn) {
      std::lock_guard lock(mutex_);
      // Gives the place back and wakes a waiter, which may now try to connect itself; otherwise
      // failed attempts would use up the pool.
      --open_;
      cv_.notify_one();
      return conn.error();
    }
    return Lease(*this, std::move(*conn));
  }

  void give_back(std::unique_ptr<Connection> conn) {
    {
      std::lock_guard lock(mutex_);
      // A connection that broke is kept too: Connection::run resets it and forgets its prepared
      // statements at the next use.
      idle_.push_back(std::move(conn));
    }
    cv_.notify_one();
  }

  Result<PgResult> run(const Query& q, std::initializer_list<std::string> params) {
    AK_TRY(lease, borrow());
    return lease.get()->run(q, params);
  }

  static Result<void> migrate_in_transaction(Connection& c) {
    // Two processes starting at once: the second waits here, then finds nothing to do.
    AK_TRY_VOID(c.run(kMigrationLock, {}));
    if (auto st = c.exec("CREATE TABLE IF NOT EXISTS schema_migrations ("
                         " version INTEGER PRIMARY KEY, applied_at BIGINT NOT NULL)");
        !st)
      return st;
    AK_TRY(v, c.run(kVersion, {}));
    auto current = as_int(v.get(), 0, 0);
    for (const auto& m : postgres_migrations()) {
      if (m.version <= current) continue;
      std::string sql(m.sql);
      AK_TRY_VOID(c.exec(sql.c_str()));
      AK_TRY_VOID(c.run(kRecordVersion, {std::to_string(m.version), std::to_string(now_ms())}));
    }
    return {};
  }

  struct Upload {
    std::string id;
    std::int64_t score;
    std::int64_t wave;
    std::string run_id;
    RunDone done;
  };
  // Writers at once, each with a connection of its own beside the pool's: the statements
  // of one group run one after another in one backend, so several groups run side by side.
  static constexpr std::size_t kMostUploadWriters = 8;
  // A batch's statements and their answers stay within the socket buffers of one pipeline.
  static constexpr std::size_t kMaxUploadBatch = 256;

  void write_loop() {
    std::unique_ptr<Connection> conn;
    for (;;) {
      std::vector<Upload> batch;
      {
        std::unique_lock lock(queue_mutex_);
        queue_cv_.wait(lock, [&] { return stopping_ || !queue_.empty(); });
        if (queue_.empty()) return;  // stopping with nothing left to write
        while (!queue_.empty() && batch.size() < kMaxUploadBatch) {
          batch.push_back(std::move(queue_.front()));
          queue_.pop_front();
        }
      }
      if (!conn) {
        auto opened = Connection::open(url_);
        if (!opened) {
          for (auto& u : batch) u.done(opened.error());
          continue;
        }
        conn = std::move(*opened);
      }
      write_batch(*conn, batch);
    }
  }

  void write_batch(Connection& c, std::vector<Upload>& batch) {
    // Rows locked in one order by every batch of every process: two batches never wait on
    // each other in a circle.
    std::stable_sort(batch.begin(), batch.end(),
                     [](const Upload& a, const Upload& b) { return a.id < b.id; });
    std::string at = std::to_string(now_ms());
    std::vector<std::vector<std::string>> rows;
    rows.reserve(batch.size());
    for (const auto& u : batch)
      rows.push_back({u.id, std::to_string(u.score), std::to_string(u.wave), at, u.run_id});
    auto results = c.run_in_one_transaction(kUploadRun, rows);
    if (!results) {
      // One bad upload must not fail the others: each alone, in a transaction of its own.
      for (auto& u : batch) u.done(record_run(u.id, u.score, u.wave, u.run_id));
      return;
    }
    for (std::size_t i = 0; i < batch.size(); ++i) {
      PGresult* r = (*results)[i].get();
      RunOutcome outcome = as_int(r, 0, 0) == 0   ? RunOutcome::UnknownUser
                           : as_bool(r, 0, 1)     ? RunOutcome::Banned
                           : as_int(r, 0, 2) == 1 ? RunOutcome::Stored
                                                  : RunOutcome::Repeated;
      batch[i].done(outcome);
    }
  }

  std::mutex queue_mutex_;
  std::condition_variable queue_cv_;
  std::deque<Upload> queue_;
  bool stopping_ = false;
  std::vector<std::thread> writers_;  // started by the constructor, joined by the destructor

  std::string url_;
  std::size_t max_;
  std::mutex mutex_;
  std::condition_variable cv_;
  // Connections not lent out, guarded by mutex_ like open_.
  std::vector<std::unique_ptr<Connection>> idle_;
  // Idle, lent and still connecting ones together; it stays the same when a connection is borrowed
  // or returned.
  std::size_t open_ = 0;
};

}  // namespace

Result<std::unique_ptr<Store>> open_postgres_store(const std::string& url, std::size_t pool_size) {
  // Connect once up front so a wrong URL is reported at start, not on the first request.
  AK_TRY_VOID(Connection::open(url));
  return std::unique_ptr<Store>(std::make_unique<PostgresStore>(url, pool_size));
}

}  // namespace ak::server
