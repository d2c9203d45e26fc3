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
    // The hash of each user's account key; users from before keys get theirs at their next login.
    Migration{5, R"sql(
ALTER TABLE users ADD COLUMN key_hash TEXT;
)sql"},
    // What a check played to: the wave shown on the verified board, and the digest of the
    // input frames, so one set of frames is verified once. A replay that can never be verified
    // stays unchecked with its reason and a time, and is not offered to the checker again.
    Migration{6, R"sql(
ALTER TABLE replays ADD COLUMN checked_wave INTEGER;
ALTER TABLE replays ADD COLUMN frames_digest TEXT;
CREATE UNIQUE INDEX replays_by_frames ON replays(frames_digest) WHERE frames_digest IS NOT NULL;
)sql"},
    // Bounds on each user's replays: the waiting ones are counted and the kept bytes summed
    // from indexes alone. A replay set aside (no checker for its version) keeps a reason
    // while unchecked, and no longer counts as waiting. A round over the waiting replays
    // finds those checked since it began by their time.
    Migration{7, R"sql(
ALTER TABLE replays ADD COLUMN user_code INTEGER REFERENCES users(code);
ALTER TABLE replays ADD COLUMN size INTEGER NOT NULL DEFAULT 0;
UPDATE replays SET user_code = (SELECT r.user_code FROM runs r WHERE r.id = replays.run), size = length(bytes);
CREATE INDEX replays_by_user ON replays(user_code, size);
CREATE INDEX replays_waiting ON replays(user_code) WHERE state = 'unchecked' AND reason = '';
CREATE INDEX replays_by_check ON replays(checked_at) WHERE checked_at IS NOT NULL;
)sql"},
    // Ranks come from counts kept in memory: every change to a player's place on a board
    // bumps board_seq, and each process reads the rows changed since it last looked. The
    // board's indexes leave banned players out, so reading its top never steps over them.
    Migration{8, R"sql(
ALTER TABLE users ADD COLUMN board_seq INTEGER NOT NULL DEFAULT 0;
CREATE INDEX users_by_board_seq ON users(board_seq);
CREATE TRIGGER users_board_insert AFTER INSERT ON users BEGIN
  UPDATE users SET board_seq = (SELECT MAX(board_seq) FROM users) + 1 WHERE code = NEW.code;
END;
CREATE TRIGGER users_board_update AFTER UPDATE OF best_score, best_at, banned, verified_best, verified_at ON users
  WHEN OLD.best_score IS NOT NEW.best_score OR OLD.best_at IS NOT NEW.best_at OR OLD.banned IS NOT NEW.banned
    OR OLD.verified_best IS NOT NEW.verified_best OR OLD.verified_at IS NOT NEW.verified_at
BEGIN
  UPDATE users SET board_seq = (SELECT MAX(board_seq) FROM users) + 1 WHERE code = NEW.code;
END;
DROP INDEX users_by_best;
CREATE INDEX users_by_best ON users(best_score DESC, best_at, code) WHERE best_at IS NOT NULL AND banned = 0;
DROP INDEX users_by_verified;
CREATE INDEX users_by_verified ON users(verified_best DESC, verified_at, code)
  WHERE verified_at IS NOT NULL AND banned = 0;
)sql"},
    // The day boards: each player's best verified daily run of each UTC day, marked like the
    // users' rows when it changes, and again when its player is banned or let back.
    Migration{9, R"sql(
CREATE TABLE daily_best (
  day INTEGER NOT NULL,
  user_code INTEGER NOT NULL REFERENCES users(code),
  score INTEGER NOT NULL,
  wave INTEGER NOT NULL,
  reached_at INTEGER NOT NULL,
  run INTEGER NOT NULL REFERENCES runs(id),
  board_seq INTEGER NOT NULL DEFAULT 0,
  PRIMARY KEY (day, user_code)
);
CREATE INDEX daily_by_score ON daily_best(day, score DESC, reached_at, user_code);
CREATE INDEX daily_by_board_seq ON daily_best(board_seq);
CREATE TRIGGER daily_board_insert AFTER INSERT ON daily_best BEGIN
  UPDATE daily_best SET board_seq = (SELECT MAX(board_seq) FROM daily_best) + 1
    WHERE day = NEW.day AND user_code = NEW.user_code;
END;
CREATE TRIGGER daily_board_update AFTER UPDATE OF score ON daily_best WHEN OLD.score IS NOT NEW.score BEGIN
  UPDATE daily_best SET board_seq = (SELECT MAX(board_seq) FROM daily_best) + 1
    WHERE day = NEW.day AND user_code = NEW.user_code;
END;
CREATE TRIGGER daily_board_ban AFTER UPDATE OF banned ON users WHEN OLD.banned IS NOT NEW.banned BEGIN
  UPDATE daily_best SET board_seq = (SELECT MAX(board_seq) FROM daily_best) + 1 WHERE user_code = NEW.code;
END;
)sql"},
    // A watcher asks for a replay by its RunId alone.
    Migration{10, R"sql(
CREATE INDEX runs_by_ticket ON runs(run_id) WHERE run_id IS NOT NULL;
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
    // The hash of each user's account key; users from before keys get theirs at their next login.
    Migration{5, R"sql(
ALTER TABLE users ADD COLUMN key_hash TEXT;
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
    // Bounds on each user's replays: the waiting ones are counted and the kept bytes summed
    // from indexes alone. A replay set aside (no checker for its version) keeps a reason
    // while unchecked, and no longer counts as waiting. A round over the waiting replays
    // finds those checked since it began by their time.
    Migration{7, R"sql(
ALTER TABLE replays ADD COLUMN user_code BIGINT REFERENCES users(code);
ALTER TABLE replays ADD COLUMN size BIGINT NOT NULL DEFAULT 0;
UPDATE replays p SET user_code = r.user_code, size = octet_length(p.bytes) FROM runs r WHERE r.id = p.run;
CREATE INDEX replays_by_user ON replays(user_code, size);
CREATE INDEX replays_waiting ON replays(user_code) WHERE state = 'unchecked' AND reason = '';
CREATE INDEX replays_by_check ON replays(checked_at) WHERE checked_at IS NOT NULL;
)sql"},
    // As in SQLite, but transactions commit in any order here: a change is marked with its
    // transaction, and a reader takes as its next horizon the oldest one still running.
    Migration{8, R"sql(
ALTER TABLE users ADD COLUMN board_xid xid8 NOT NULL DEFAULT '0';
CREATE INDEX users_by_board_xid ON users(board_xid);
CREATE FUNCTION users_board_touch() RETURNS trigger LANGUAGE plpgsql AS $$
BEGIN
  NEW.board_xid := pg_current_xact_id();
  RETURN NEW;
END $$;
CREATE TRIGGER users_board_insert BEFORE INSERT ON users FOR EACH ROW EXECUTE FUNCTION users_board_touch();
CREATE TRIGGER users_board_update BEFORE UPDATE ON users FOR EACH ROW
  WHEN (OLD.best_score IS DISTINCT FROM NEW.best_score OR OLD.best_at IS DISTINCT FROM NEW.best_at
        OR OLD.banned IS DISTINCT FROM NEW.banned OR OLD.verified_best IS DISTINCT FROM NEW.verified_best
        OR OLD.verified_at IS DISTINCT FROM NEW.verified_at)
  EXECUTE FUNCTION users_board_touch();
DROP INDEX users_by_best;
CREATE INDEX users_by_best ON users(best_score DESC, best_at, code) WHERE best_at IS NOT NULL AND NOT banned;
DROP INDEX users_by_verified;
CREATE INDEX users_by_verified ON users(verified_best DESC, verified_at, code)
  WHERE verified_at IS NOT NULL AND NOT banned;
)sql"},
    // As in SQLite, marked with the writing transaction like the users' rows.
    Migration{9, R"sql(
CREATE TABLE daily_best (
  day BIGINT NOT NULL,
  user_code BIGINT NOT NULL REFERENCES users(code),
  score BIGINT NOT NULL,
  wave BIGINT NOT NULL,
  reached_at BIGINT NOT NULL,
  run BIGINT NOT NULL REFERENCES runs(id),
  board_xid xid8 NOT NULL DEFAULT '0',
  PRIMARY KEY (day, user_code)
);
CREATE INDEX daily_by_score ON daily_best(day, score DESC, reached_at, user_code);
CREATE INDEX daily_by_board_xid ON daily_best(board_xid);
CREATE TRIGGER daily_board_insert BEFORE INSERT ON daily_best FOR EACH ROW EXECUTE FUNCTION users_board_touch();
CREATE TRIGGER daily_board_update BEFORE UPDATE ON daily_best FOR EACH ROW
  WHEN (OLD.score IS DISTINCT FROM NEW.score)
  EXECUTE FUNCTION users_board_touch();
CREATE FUNCTION daily_board_ban() RETURNS trigger LANGUAGE plpgsql AS $$
BEGIN
  UPDATE daily_best SET board_xid = pg_current_xact_id() WHERE user_code = NEW.code;
  RETURN NEW;
END $$;
CREATE TRIGGER daily_board_ban AFTER UPDATE OF banned ON users FOR EACH ROW
  WHEN (OLD.banned IS DISTINCT FROM NEW.banned) EXECUTE FUNCTION daily_board_ban();
)sql"},
    Migration{10, R"sql(
CREATE INDEX runs_by_ticket ON runs(run_id) WHERE run_id IS NOT NULL;
)sql"},
    // A waiting replay's claim: the process checking it, until when. Only PostgreSQL is
    // shared by several processes.
    Migration{11, R"sql(
ALTER TABLE replays ADD COLUMN claimed_by TEXT;
ALTER TABLE replays ADD COLUMN claimed_until BIGINT;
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
