// What the server keeps: users (with their ban flag and best run) and every uploaded run.
// One interface, two back ends (SQLite embedded, PostgreSQL shared by several processes);
// both must behave the same, and the tests run the same cases against each.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "result.hpp"

namespace ak::server {

struct UserRecord {
  std::int64_t code = 0;  // the store's own key, sent to the game as uCode
  std::string id;         // the name the game signs in with (uID)
  bool banned = false;
  std::int64_t best_score = 0;
  std::int64_t best_wave = 0;  // wave sent with the best run
};

struct RankedScore {
  std::int64_t rank = 0;  // 1 + the number of players with a strictly higher best score
  std::string id;
  std::int64_t score = 0;
  std::int64_t wave = 0;
};

struct Registration {
  UserRecord user;
  bool created = false;
};

// Repeated: a run with this RunId was already stored for the user; nothing changed.
enum class RunOutcome { Stored, UnknownUser, Banned, Repeated };

class Store {
 public:
  virtual ~Store() = default;

  // Applies the schema migrations not yet applied; safe to call from several processes.
  virtual Status migrate() = 0;
  virtual Result<int> schema_version() = 0;
  // True when a read never waits for a pool or a network (SQLite's own files, in WAL mode
  // never behind a writer): such reads may run beside the I/O threads instead of on the pool.
  virtual bool reads_are_local() const { return false; }
  // While the returned handle lives, this thread's reads share one read transaction, so
  // SQLite takes its file locks once for a batch of reads instead of once per read. They
  // see the store as it was when the handle was made: only for reads that arrived before.
  // Never waits: nothing when the read could not begin at once, and nothing where a store
  // has no such thing.
  virtual std::shared_ptr<void> share_reads() { return nullptr; }

  virtual Result<std::optional<UserRecord>> find_user(std::string_view id) = 0;
  // Adds the user if absent; returns the stored row either way.
  virtual Result<Registration> register_user(std::string_view id) = 0;
  // False when there is no such user.
  virtual Result<bool> set_banned(std::string_view id, bool banned) = 0;
  // Keeps the run and raises the user's best score; returns only once the run is durable.
  // With a run id the run is kept once per user and id: a repeat changes nothing.
  virtual Result<RunOutcome> record_run(std::string_view id, std::int64_t score, std::int64_t wave,
                                        std::string_view run_id = {}) = 0;
  // record_run handing its outcome to `done`. Where writes_queue() nothing waits: the run
  // joins the writer's next batch and done runs on the writer once it is durable. Elsewhere
  // this is record_run, then done.
  using RunDone = std::function<void(Result<RunOutcome>)>;
  virtual void record_run_then(std::string_view id, std::int64_t score, std::int64_t wave,
                               std::string_view run_id, RunDone done) {
    done(record_run(id, score, wave, run_id));
  }
  virtual bool writes_queue() const { return false; }
  // Raises the best score without keeping a run (a leaderboard report); durable on return.
  virtual Result<RunOutcome> submit_best(std::string_view id, std::int64_t score) = 0;

  virtual Result<std::vector<UserRecord>> list_users() = 0;
  // Players with at least one run who are not banned, best first.
  virtual Result<std::vector<RankedScore>> top_scores(int limit) = 0;
  virtual Result<std::optional<RankedScore>> rank_of(std::string_view id) = 0;
  virtual Result<std::int64_t> run_count(std::string_view id) = 0;
};

// "sqlite:PATH" or a "postgresql://" / "postgres://" URL.
// pool_size bounds the connections a PostgreSQL store opens (SQLite needs no bound).
Result<std::unique_ptr<Store>> open_store(const std::string& location, std::size_t pool_size = 16);

// Competition ranking over rows already sorted best first: equal scores share a rank.
void assign_ranks(std::vector<RankedScore>& rows);

}  // namespace ak::server
