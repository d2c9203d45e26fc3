// libpq plumbing shared by the store: a connection that prepares each query once and
// runs it with its parameters sent apart from the text. Only the store includes this.
#pragma once

#include <libpq-fe.h>

#include <chrono>
#include <cstdint>
#include <initializer_list>
#include <memory>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "platform/core/result.h"

namespace ak::server::pg {

inline std::int64_t now_ms() {
  using namespace std::chrono;
  return duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count();
}

struct ConnDeleter {
  void operator()(PGconn* c) const { PQfinish(c); }
};
struct ResultDeleter {
  void operator()(PGresult* r) const { PQclear(r); }
};
using PgResult = std::unique_ptr<PGresult, ResultDeleter>;

struct Query {
  const char* name;
  const char* sql;
};

// What a failed statement's SQLSTATE means to the callers: a full disk, a resource or a bound
// of the server passed, damaged data, or else a database that could not do it now.
inline ErrorKind postgres_kind(const PGresult* r) {
  const char* state = r ? PQresultErrorField(r, PG_DIAG_SQLSTATE) : nullptr;
  if (!state) return ErrorKind::kUnavailable;
  const std::string_view code = state;
  if (code == "53100") return ErrorKind::kIo;  // disk_full
  if (code.starts_with("54")) return ErrorKind::kLimit;
  if (code == "XX001" || code == "XX002") return ErrorKind::kDamaged;
  return ErrorKind::kUnavailable;
}

class Connection {
 public:
  static Result<std::unique_ptr<Connection>> open(const std::string& url) {
    std::unique_ptr<PGconn, ConnDeleter> conn(PQconnectdb(url.c_str()));
    if (!conn || PQstatus(conn.get()) != CONNECTION_OK)
      return Error{std::string("postgresql: ") + (conn ? PQerrorMessage(conn.get()) : "out of memory"),
                   ErrorKind::kUnavailable};
    auto c = std::unique_ptr<Connection>(new Connection(std::move(conn)));
    // Our notices (e.g. "relation already exists, skipping") are not errors; keep stderr quiet.
    PQsetNoticeProcessor(
        c->conn_.get(), [](void*, const char*) {}, nullptr);
    return c;
  }

  // Parameters travel apart from the statement text, always.
  Result<PgResult> run(const Query& q, std::initializer_list<std::string> params) {
    AK_TRY_VOID(ready_for(q));
    std::vector<const char*> values;
    for (const auto& p : params) values.push_back(p.c_str());
    PgResult res(PQexecPrepared(conn_.get(), q.name, static_cast<int>(values.size()), values.data(), nullptr,
                                nullptr, 0));
    auto status = PQresultStatus(res.get());
    if (status != PGRES_TUPLES_OK && status != PGRES_COMMAND_OK) return error(q.name, res.get());
    return res;
  }

  // q once per row of parameters, all in one transaction sent as one pipeline: one round
  // trip for the lot. The results in order, or the first failure (then nothing was kept).
  Result<std::vector<PgResult>> run_in_one_transaction(const Query& q,
                                                       const std::vector<std::vector<std::string>>& rows) {
    AK_TRY_VOID(ready_for(q));
    PGconn* c = conn_.get();
    if (PQenterPipelineMode(c) != 1) return error("pipeline").error();
    bool sent = PQsendQueryParams(c, "BEGIN", 0, nullptr, nullptr, nullptr, nullptr, 0) == 1;
    for (const auto& row : rows) {
      std::vector<const char*> values;
      for (const auto& p : row) values.push_back(p.c_str());
      sent = sent && PQsendQueryPrepared(c, q.name, static_cast<int>(values.size()), values.data(), nullptr,
                                         nullptr, 0) == 1;
    }
    sent = sent && PQsendQueryParams(c, "COMMIT", 0, nullptr, nullptr, nullptr, nullptr, 0) == 1;
    sent = sent && PQpipelineSync(c) == 1;
    std::vector<PgResult> results;
    std::string failure = sent ? "" : PQerrorMessage(c);
    ErrorKind kind = ErrorKind::kUnavailable;
    // Every command's result, each followed by a null, then the sync's.
    for (std::size_t i = 0; sent && i < rows.size() + 2; ++i) {
      PgResult r(PQgetResult(c));
      auto status = PQresultStatus(r.get());
      if (failure.empty() && status != PGRES_COMMAND_OK && status != PGRES_TUPLES_OK) {
        failure = r ? PQresultErrorMessage(r.get()) : PQerrorMessage(c);
        kind = postgres_kind(r.get());
      }
      if (i > 0 && i <= rows.size()) results.push_back(std::move(r));
      while (PGresult* extra = PQgetResult(c)) PQclear(extra);
    }
    if (sent) PgResult(PQgetResult(c));  // PGRES_PIPELINE_SYNC
    PQexitPipelineMode(c);
    if (!failure.empty()) {
      // A failure inside the transaction leaves it open and aborted.
      PgResult(PQexec(c, "ROLLBACK"));
      return Error{"postgresql " + std::string(q.name) + ": " + failure, kind};
    }
    return results;
  }

  // Statements without parameters only: transaction control and migrations.
  Result<void> exec(const char* sql) {
    PgResult res(PQexec(conn_.get(), sql));
    auto status = PQresultStatus(res.get());
    if (status != PGRES_TUPLES_OK && status != PGRES_COMMAND_OK) return error("exec", res.get()).error();
    return {};
  }

 private:
  explicit Connection(std::unique_ptr<PGconn, ConnDeleter> conn) : conn_(std::move(conn)) {}

  // Connected (once more, after a lost connection) and q prepared.
  Result<void> ready_for(const Query& q) {
    if (PQstatus(conn_.get()) != CONNECTION_OK) {
      PQreset(conn_.get());
      prepared_.clear();
      if (PQstatus(conn_.get()) != CONNECTION_OK) return error("reconnect").error();
    }
    if (!prepared_.contains(q.name)) {
      PgResult prep(PQprepare(conn_.get(), q.name, q.sql, 0, nullptr));
      if (PQresultStatus(prep.get()) != PGRES_COMMAND_OK) return error("prepare").error();
      prepared_.insert(q.name);
    }
    return {};
  }
  Result<PgResult> error(const char* what, const PGresult* failed = nullptr) {
    return Error{std::string("postgresql ") + what + ": " + PQerrorMessage(conn_.get()),
                 postgres_kind(failed)};
  }

  std::unique_ptr<PGconn, ConnDeleter> conn_;
  std::set<std::string> prepared_;
};

}  // namespace ak::server::pg
