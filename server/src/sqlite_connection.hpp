// SQLite plumbing shared by the store: a connection with its statement cache, and a
// statement borrowed for one use. Only the store includes this.
#pragma once

#include <sqlite3.h>

#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>

#include "platform/core/result.h"

namespace ak::server::sqlite {

inline std::int64_t now_ms() {
  using namespace std::chrono;
  return duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count();
}

struct StmtDeleter {
  void operator()(sqlite3_stmt* s) const { sqlite3_finalize(s); }
};
struct DbDeleter {
  void operator()(sqlite3* db) const { sqlite3_close_v2(db); }
};

// A statement borrowed from a connection's cache; reset on scope exit so it can be reused.
class Bound {
 public:
  explicit Bound(sqlite3_stmt* s) : s_(s) {}
  ~Bound() {
    sqlite3_reset(s_);
    sqlite3_clear_bindings(s_);
  }
  Bound(const Bound&) = delete;
  Bound& operator=(const Bound&) = delete;

  Bound& text(int i, std::string_view v) {
    sqlite3_bind_text(s_, i, v.data(), static_cast<int>(v.size()), SQLITE_TRANSIENT);
    return *this;
  }
  Bound& blob(int i, std::string_view v) {
    sqlite3_bind_blob64(s_, i, v.data(), v.size(), SQLITE_TRANSIENT);
    return *this;
  }
  Bound& integer(int i, std::int64_t v) {
    sqlite3_bind_int64(s_, i, v);
    return *this;
  }
  int step() { return sqlite3_step(s_); }
  std::int64_t col_int(int i) { return sqlite3_column_int64(s_, i); }
  std::string col_text(int i) {
    auto p = reinterpret_cast<const char*>(sqlite3_column_text(s_, i));
    return p ? std::string(p, static_cast<std::size_t>(sqlite3_column_bytes(s_, i))) : std::string();
  }
  std::string col_blob(int i) {
    auto p = static_cast<const char*>(sqlite3_column_blob(s_, i));
    return p ? std::string(p, static_cast<std::size_t>(sqlite3_column_bytes(s_, i))) : std::string();
  }
  bool col_null(int i) { return sqlite3_column_type(s_, i) == SQLITE_NULL; }

 private:
  sqlite3_stmt* s_;
};

// What a failed call's result code means to the callers: a file that is no database or is
// damaged, a disk that is full or cannot be written, or a database busy or failing.
inline ErrorKind sqlite_kind(int rc) {
  switch (rc & 0xff) {
    case SQLITE_CORRUPT:
    case SQLITE_NOTADB:
      return ErrorKind::kDamaged;
    case SQLITE_FULL:
    case SQLITE_IOERR:
    case SQLITE_READONLY:
    case SQLITE_CANTOPEN:
    case SQLITE_PERM:
      return ErrorKind::kIo;
    case SQLITE_TOOBIG:
      return ErrorKind::kLimit;
    default:
      return ErrorKind::kUnavailable;
  }
}

class Connection {
 public:
  static constexpr int kBusyTimeoutMs = 10'000;

  static Result<std::unique_ptr<Connection>> open(const std::string& path) {
    // SQLite counts its memory under one process-wide mutex, which the readers beside the
    // I/O threads fought over. Only possible before SQLite starts; refused (and harmless)
    // once it has.
    static const bool kNoMemoryCount = [] {
      (void)sqlite3_config(SQLITE_CONFIG_MEMSTATUS, 0);
      return true;
    }();
    (void)kNoMemoryCount;
    sqlite3* raw = nullptr;
    int rc = sqlite3_open_v2(path.c_str(), &raw,
                             SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX, nullptr);
    std::unique_ptr<sqlite3, DbDeleter> db(raw);
    if (rc != SQLITE_OK)
      return Error{"cannot open " + path + ": " + (raw ? sqlite3_errmsg(raw) : ""), sqlite_kind(rc)};
    auto conn = std::unique_ptr<Connection>(new Connection(std::move(db)));
    // FULL makes every WAL commit reach the disk before it returns: an acknowledged run
    // survives a crash of the process or the machine.
    sqlite3_busy_timeout(conn->db_.get(), kBusyTimeoutMs);
    for (const char* pragma :
         {"PRAGMA journal_mode = WAL", "PRAGMA synchronous = FULL", "PRAGMA foreign_keys = ON"}) {
      AK_TRY_VOID(conn->exec(pragma));
    }
    return conn;
  }

  // Statements without parameters only (transaction control, pragmas, migrations).
  Result<void> exec(std::string_view sql) {
    char* err = nullptr;
    std::string text(sql);
    if (sqlite3_exec(db_.get(), text.c_str(), nullptr, nullptr, &err) != SQLITE_OK) {
      std::string msg = err ? err : sqlite3_errmsg(db_.get());
      sqlite3_free(err);
      return Error{"sqlite: " + msg, last_kind()};
    }
    return {};
  }

  // A statement without parameters or rows, kept prepared: the batches run BEGIN, COMMIT
  // and their savepoints so often that parsing them each time showed in profiles.
  Result<void> run(const char* sql) {
    AK_TRY(stmt, prepare(sql));
    int rc = sqlite3_step(stmt);
    sqlite3_reset(stmt);
    if (rc != SQLITE_DONE) return failure();
    return {};
  }

  // BEGIN, with the read lock taken at once, or an error when it cannot be had without
  // waiting (a recovery after a crash, a writer in exclusive mode): an I/O thread must not
  // sit in the busy handler. Returns the data version, which changes whenever another
  // connection, in this process or another, has committed since this one last looked.
  Result<std::int64_t> begin_read_now() {
    sqlite3_busy_timeout(db_.get(), 0);
    auto version = begin_read();
    sqlite3_busy_timeout(db_.get(), kBusyTimeoutMs);
    return version;
  }

  Result<sqlite3_stmt*> prepare(const char* sql) {
    auto it = cache_.find(sql);
    if (it != cache_.end()) return it->second.get();
    sqlite3_stmt* raw = nullptr;
    if (sqlite3_prepare_v3(db_.get(), sql, -1, SQLITE_PREPARE_PERSISTENT, &raw, nullptr) != SQLITE_OK)
      return Error{std::string("sqlite prepare: ") + sqlite3_errmsg(db_.get()), last_kind()};
    cache_.emplace(sql, std::unique_ptr<sqlite3_stmt, StmtDeleter>(raw));
    return raw;
  }

  std::string last_error() const { return sqlite3_errmsg(db_.get()); }
  ErrorKind last_kind() const { return sqlite_kind(sqlite3_extended_errcode(db_.get())); }
  // The last call's failure, in SQLite's words.
  Error failure() const { return Error{"sqlite: " + last_error(), last_kind()}; }
  int changes() const { return sqlite3_changes(db_.get()); }

 private:
  Result<std::int64_t> begin_read() {
    AK_TRY_VOID(run("BEGIN"));
    // Deferred until here: reading the version takes the read lock.
    auto stmt = prepare("PRAGMA data_version");
    if (stmt) {
      int rc = sqlite3_step(*stmt);
      std::int64_t version = sqlite3_column_int64(*stmt, 0);
      sqlite3_reset(*stmt);
      if (rc == SQLITE_ROW) return version;
    }
    std::string why = last_error();
    const ErrorKind kind = last_kind();
    (void)run("ROLLBACK");
    return Error{"sqlite: " + why, kind};
  }

  explicit Connection(std::unique_ptr<sqlite3, DbDeleter> db) : db_(std::move(db)) {}
  // Statements must be finalized before the connection closes: declared after db_.
  std::unique_ptr<sqlite3, DbDeleter> db_;
  std::unordered_map<const char*, std::unique_ptr<sqlite3_stmt, StmtDeleter>> cache_;
};

#define AK_PREPARE(conn, name, sql)                     \
  auto name##_prepared = (conn).prepare(sql);           \
  if (!name##_prepared) return name##_prepared.error(); \
  Bound name(*name##_prepared)

}  // namespace ak::server::sqlite
