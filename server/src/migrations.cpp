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
};

}  // namespace

std::span<const Migration> sqlite_migrations() {
  return kSqlite;
}
std::span<const Migration> postgres_migrations() {
  return kPostgres;
}

}  // namespace ak::server
