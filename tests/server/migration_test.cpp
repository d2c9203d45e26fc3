// A store left at an older schema version is brought up to date and keeps its rows.
#include <libpq-fe.h>
#include <sqlite3.h>

#include "migrations.hpp"
#include "support.hpp"

namespace ak::server::test {
namespace {

// Lays down only the first migration, as a server of that release would have, plus one user.
bool create_version_one(StoreKind kind, const std::string& location, std::string& error) {
  // Both stores take this as one batch of statements. The first migration's text goes in front of
  // the bookkeeping table, so that text has to end its last statement itself. The row with version
  // 1 is what makes the store count as migrated once.
  const std::string sql =
      std::string(kind == StoreKind::Sqlite ? sqlite_migrations()[0].sql : postgres_migrations()[0].sql) +
      "CREATE TABLE schema_migrations (version INTEGER PRIMARY KEY, applied_at BIGINT NOT NULL);"
      "INSERT INTO schema_migrations VALUES (1, 0);"
      "INSERT INTO users (user_id, best_score, best_wave, best_at, created_at)"
      " VALUES ('old-timer', 4200, 99, 1, 1);";
  if (kind == StoreKind::Sqlite) {
    sqlite3* db = nullptr;
    // Drops the seven characters of the "sqlite:" prefix, so "sqlite:/tmp/s.sqlite3" opens the
    // file /tmp/s.sqlite3.
    bool ok = sqlite3_open(location.substr(7).c_str(), &db) == SQLITE_OK;
    char* msg = nullptr;
    ok = ok && sqlite3_exec(db, sql.c_str(), nullptr, nullptr, &msg) == SQLITE_OK;
    if (msg) error = msg;
    // SQLite allocated the message, so it goes back through sqlite3_free once it has been copied
    // into error; a null pointer is accepted.
    sqlite3_free(msg);
    sqlite3_close(db);
    return ok;
  }
  PGconn* conn = PQconnectdb(location.c_str());
  // PQexec returns the result of the last statement it ran and stops at the first that fails, so
  // one status check covers the batch.
  PGresult* res = PQexec(conn, sql.c_str());
  bool ok = PQresultStatus(res) == PGRES_COMMAND_OK;
  if (!ok) error = PQerrorMessage(conn);
  PQclear(res);
  PQfinish(conn);
  return ok;
}

class Migration : public testing::TestWithParam<StoreKind> {};

TEST_P(Migration, UpgradesAnOlderSchemaAndKeepsItsRows) {
  FreshStore fresh(GetParam());
  AK_REQUIRE_STORE(fresh);
  std::string error;
  ASSERT_TRUE(create_version_one(GetParam(), fresh.location(), error)) << error;

  auto store = open_store(fresh.location());
  ASSERT_TRUE(store.ok()) << store.error().message;
  auto before = (*store)->schema_version();
  ASSERT_TRUE(before.ok());
  EXPECT_EQ(*before, 1);
  ASSERT_TRUE((*store)->migrate().ok());
  const int latest = GetParam() == StoreKind::Sqlite ? sqlite_migrations().back().version
                                                     : postgres_migrations().back().version;
  EXPECT_EQ(*(*store)->schema_version(), latest);
  ASSERT_TRUE((*store)->migrate().ok()) << "migrating again is a no-op";
  EXPECT_EQ(*(*store)->schema_version(), latest);

  auto top = (*store)->top_scores(10);
  ASSERT_TRUE(top.ok());
  ASSERT_EQ(top->size(), 1u);
  EXPECT_EQ((*top)[0].id, "old-timer");
  EXPECT_EQ((*top)[0].score, 4200);
  // A user from before keys has none until the next login issues one.
  EXPECT_EQ((*(*store)->find_user("old-timer"))->key_hash, "");
  ASSERT_TRUE(*(*store)->set_key_hash("old-timer", std::string(64, 'f')));
  EXPECT_FALSE(*(*store)->set_key_hash("old-timer", std::string(64, 'e'))) << "one key is kept, the first";
  EXPECT_EQ((*(*store)->find_user("old-timer"))->key_hash, std::string(64, 'f'));

  // A best without a run came from a report: a flagged run above it falls back to it.
  ASSERT_EQ(*(*store)->record_run("old-timer", 5000, 99, "run-after-the-upgrade"), RunOutcome::Stored);
  auto kept = (*store)->keep_replay("old-timer", "run-after-the-upgrade", "AKRP");
  ASSERT_TRUE(kept.ok());
  ASSERT_EQ(kept->outcome, ReplayOutcome::Stored);
  ASSERT_TRUE((*store)->set_verdict(kept->replay.run, ReplayState::Mismatch, "raised").ok());
  top = (*store)->top_scores(10);
  ASSERT_TRUE(top.ok());
  ASSERT_EQ(top->size(), 1u);
  EXPECT_EQ((*top)[0].score, 4200);
}

INSTANTIATE_TEST_SUITE_P(Stores, Migration, testing::Values(StoreKind::Sqlite, StoreKind::Postgres),
                         store_name);

}  // namespace
}  // namespace ak::server::test
