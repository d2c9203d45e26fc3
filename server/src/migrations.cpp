#include "migrations.hpp"

#include <array>

namespace ak::server {
namespace {

// Times are Unix milliseconds in both stores so the two back ends share their queries' shape.
constexpr std::array kSqlite = {
    Migration{1, R"sql(
CREATE TABLE users (
  code INTEGER PRIMARY KEY,
  user_id TEXT NOT NULL UNIQUE,
  banned INTEGER NOT NULL DEFAULT 0,
  best_score INTEGER NOT NULL DEFAULT 0,
  best_wave INTEGER NOT NULL DEFAULT 0,
  best_at INTEGER,
  created_at INTEGER NOT NULL
);
CREATE TABLE runs (
  id INTEGER PRIMARY KEY,
  user_code INTEGER NOT NULL REFERENCES users(code),
  score INTEGER NOT NULL,
  wave INTEGER NOT NULL,
  created_at INTEGER NOT NULL
);
CREATE INDEX runs_by_user ON runs(user_code);
)sql"},
    Migration{2, R"sql(
CREATE INDEX users_by_best ON users(best_score DESC, best_at, code) WHERE best_at IS NOT NULL;
)sql"},
    // A resent upload carries the same run id; runs stored before ids existed have none.
    Migration{3, R"sql(
ALTER TABLE runs ADD COLUMN run_id TEXT;
CREATE UNIQUE INDEX runs_by_run_id ON runs(user_code, run_id) WHERE run_id IS NOT NULL;
)sql"},
    // Replays checked by the server. A report (a score without a run) is kept apart, so a
    // best raised by a run that is flagged later can be worked out again without that run;
    // the best verified run is kept like the best, for the board of checked runs.
    Migration{4, R"sql(
CREATE TABLE replays (
  run INTEGER PRIMARY KEY REFERENCES runs(id),
  bytes BLOB NOT NULL,
  state TEXT NOT NULL DEFAULT 'unchecked'
    CHECK (state IN ('unchecked', 'verified', 'mismatch', 'unreadable')),
  reason TEXT NOT NULL DEFAULT '',
  uploaded_at INTEGER NOT NULL,
  checked_at INTEGER
);
CREATE INDEX replays_unchecked ON replays(run) WHERE state = 'unchecked';
CREATE INDEX replays_flagged ON replays(checked_at) WHERE state IN ('mismatch', 'unreadable');
ALTER TABLE users ADD COLUMN report_best INTEGER;
ALTER TABLE users ADD COLUMN report_at INTEGER;
ALTER TABLE users ADD COLUMN verified_best INTEGER;
ALTER TABLE users ADD COLUMN verified_wave INTEGER;
ALTER TABLE users ADD COLUMN verified_at INTEGER;
CREATE INDEX users_by_verified ON users(verified_best DESC, verified_at, code) WHERE verified_at IS NOT NULL;
UPDATE users SET report_best = best_score, report_at = best_at
  WHERE best_at IS NOT NULL
    AND best_score > COALESCE((SELECT MAX(score) FROM runs WHERE runs.user_code = users.code), -1);
)sql"},
    // What a check played to: the wave shown on the verified board, and the digest of the
    // input frames, so one set of frames is verified once. A replay that can never be verified
    // stays unchecked with its reason and a time, and is not offered to the checker again.
    Migration{6, R"sql(
ALTER TABLE replays ADD COLUMN checked_wave INTEGER;
ALTER TABLE replays ADD COLUMN frames_digest TEXT;
CREATE UNIQUE INDEX replays_by_frames ON replays(frames_digest) WHERE frames_digest IS NOT NULL;
)sql"},
};

constexpr std::array kPostgres = {
    Migration{1, R"sql(
CREATE TABLE users (
  code BIGSERIAL PRIMARY KEY,
  user_id TEXT NOT NULL UNIQUE,
  banned BOOLEAN NOT NULL DEFAULT FALSE,
  best_score BIGINT NOT NULL DEFAULT 0,
  best_wave BIGINT NOT NULL DEFAULT 0,
  best_at BIGINT,
  created_at BIGINT NOT NULL
);
CREATE TABLE runs (
  id BIGSERIAL PRIMARY KEY,
  user_code BIGINT NOT NULL REFERENCES users(code),
  score BIGINT NOT NULL,
  wave BIGINT NOT NULL,
  created_at BIGINT NOT NULL
);
CREATE INDEX runs_by_user ON runs(user_code);
)sql"},
    Migration{2, R"sql(
CREATE INDEX users_by_best ON users(best_score DESC, best_at, code) WHERE best_at IS NOT NULL;
)sql"},
    // A resent upload carries the same run id; runs stored before ids existed have none.
    Migration{3, R"sql(
ALTER TABLE runs ADD COLUMN run_id TEXT;
CREATE UNIQUE INDEX runs_by_run_id ON runs(user_code, run_id) WHERE run_id IS NOT NULL;
)sql"},
    // Replays checked by the server. A report (a score without a run) is kept apart, so a
    // best raised by a run that is flagged later can be worked out again without that run;
    // the best verified run is kept like the best, for the board of checked runs.
    Migration{4, R"sql(
CREATE TABLE replays (
  run BIGINT PRIMARY KEY REFERENCES runs(id),
  bytes BYTEA NOT NULL,
  state TEXT NOT NULL DEFAULT 'unchecked'
    CHECK (state IN ('unchecked', 'verified', 'mismatch', 'unreadable')),
  reason TEXT NOT NULL DEFAULT '',
  uploaded_at BIGINT NOT NULL,
  checked_at BIGINT
);
CREATE INDEX replays_unchecked ON replays(run) WHERE state = 'unchecked';
CREATE INDEX replays_flagged ON replays(checked_at) WHERE state IN ('mismatch', 'unreadable');
ALTER TABLE users ADD COLUMN report_best BIGINT;
ALTER TABLE users ADD COLUMN report_at BIGINT;
ALTER TABLE users ADD COLUMN verified_best BIGINT;
ALTER TABLE users ADD COLUMN verified_wave BIGINT;
ALTER TABLE users ADD COLUMN verified_at BIGINT;
CREATE INDEX users_by_verified ON users(verified_best DESC, verified_at, code) WHERE verified_at IS NOT NULL;
UPDATE users SET report_best = best_score, report_at = best_at
  WHERE best_at IS NOT NULL
    AND best_score > COALESCE((SELECT MAX(score) FROM runs WHERE runs.user_code = users.code), -1);
)sql"},
    // As in SQLite; and the secret run tickets are sealed with, one for every process.
    Migration{6, R"sql(
ALTER TABLE replays ADD COLUMN checked_wave BIGINT;
ALTER TABLE replays ADD COLUMN frames_digest TEXT;
CREATE UNIQUE INDEX replays_by_frames ON replays(frames_digest) WHERE frames_digest IS NOT NULL;
CREATE TABLE server_secrets (
  name TEXT PRIMARY KEY,
  value BYTEA NOT NULL
);
)sql"},
};

}  // namespace

std::span<const Migration> sqlite_migrations() {
  return kSqlite;
}
std::span<const Migration> postgres_migrations() {
  return kPostgres;
}

}  // namespace ak::server
