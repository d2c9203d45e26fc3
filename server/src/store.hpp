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

#include "platform/core/result.h"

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
  bool verified = false;  // the score comes from a run whose replay was checked and agreed
};

struct Registration {
  UserRecord user;
  bool created = false;
};

// Repeated: a run with this RunId was already stored for the user; nothing changed.
enum class RunOutcome { Stored, UnknownUser, Banned, Repeated };

// A run's replay: Unchecked until a checker has played it; Mismatch and Unreadable flag the
// run, which is then kept but left off the board.
enum class ReplayState { Unchecked, Verified, Mismatch, Unreadable };
const char* replay_state_name(ReplayState state);
std::optional<ReplayState> replay_state_from_name(std::string_view name);

// UnknownRun: no run stored for this user under that RunId. Repeated: the run has a replay
// already, which stays.
enum class ReplayOutcome { Stored, UnknownUser, Banned, UnknownRun, Repeated };

// A replay waiting for its verdict, with what the verdict compares it to.
struct PendingReplay {
  std::int64_t run = 0;  // the run's own key in the store, which orders the waiting replays
  std::string user_id;
  std::string run_id;
  std::int64_t score = 0;  // as stored for that user and RunId
  std::string bytes;
};

struct KeptReplay {
  ReplayOutcome outcome = ReplayOutcome::Stored;
  PendingReplay replay;  // when Stored; without the bytes, which the caller holds already
};

// What a check found beyond its verdict: the wave it played to and a digest of the replay's
// input frames, by which one set of frames is verified once.
struct CheckedPlay {
  std::optional<std::int64_t> wave;  // none: the run keeps the wave it was stored with
  std::string frames_digest;         // empty: none
};

struct FlaggedRun {
  std::string user_id;
  std::string run_id;
  std::int64_t score = 0;
  std::int64_t wave = 0;
  ReplayState state = ReplayState::Mismatch;
  std::string reason;
  std::int64_t checked_at = 0;  // Unix milliseconds
};

class Store {
 public:
  virtual ~Store() = default;

  // Applies the schema migrations not yet applied; safe to call from several processes.
  virtual Result<void> migrate() = 0;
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

  // The verified board: each player's best among their runs whose replay was verified.
  virtual Result<std::vector<RankedScore>> top_verified(int limit) = 0;
  virtual Result<std::optional<RankedScore>> verified_rank_of(std::string_view id) = 0;

  // Keeps the replay of the user's run with that RunId, as Unchecked; durable on return.
  virtual Result<KeptReplay> keep_replay(std::string_view id, std::string_view run_id,
                                         std::string_view bytes) = 0;
  // Unchecked replays of runs after `after_run` uploaded before `uploaded_before` (Unix ms),
  // in the order of their runs, at most `limit`.
  virtual Result<std::vector<PendingReplay>> unchecked_replays(std::int64_t after_run,
                                                               std::int64_t uploaded_before, int limit) = 0;
  // Sets the verdict of an Unchecked replay (false when it had one already, or is gone). A
  // flag takes the run off the board: the player's best is worked out again without it.
  // Unchecked with a reason is a verdict too: the replay can never be verified (a run
  // without a ticket, the built-in player's) and is not checked again; its run stays on the
  // board, unchecked. A Verified one shows the played wave; when its frames are those of a
  // run verified before, it is a Mismatch instead.
  virtual Result<bool> set_verdict(std::int64_t run, ReplayState state, std::string_view reason,
                                   const CheckedPlay& play) = 0;
  Result<bool> set_verdict(std::int64_t run, ReplayState state, std::string_view reason) {
    return set_verdict(run, state, reason, CheckedPlay{});
  }
  // Keeps the server's secret for run tickets: `fresh` when none is kept yet, else the one kept
  // (so every process sharing the store deals and checks alike). Empty `fresh` only reads.
  virtual Result<std::string> run_secret(std::string_view fresh) = 0;
  // Runs flagged Mismatch or Unreadable, the latest verdict first.
  virtual Result<std::vector<FlaggedRun>> flagged_runs() = 0;
  virtual Result<std::optional<ReplayState>> replay_state(std::string_view id, std::string_view run_id) = 0;
};

// The reason a Verified verdict turns Mismatch with.
inline constexpr const char* kSameFrames = "the same input frames as a run verified before";

// The secret kept in a file of mode 0600 (SQLite's beside its store: PATH.run-secret): `fresh`
// when there is none yet, written whole before any process can read it.
Result<std::string> secret_in_file(const std::string& file, std::string_view fresh);

// "sqlite:PATH" or a "postgresql://" / "postgres://" URL.
// pool_size bounds the connections a PostgreSQL store opens (SQLite needs no bound).
Result<std::unique_ptr<Store>> open_store(const std::string& location, std::size_t pool_size = 16);

// A player's best worked out again once a run is flagged: from the best run left and the
// best report (which has no wave). Both stores use this rule.
struct BestPart {
  std::int64_t score = 0;
  std::int64_t wave = 0;
  std::int64_t at = 0;  // when that score was first reached
};
struct BestParts {
  std::optional<BestPart> run;
  std::optional<BestPart> report;
};
struct Best {
  std::int64_t score = 0;
  std::int64_t wave = 0;
  std::optional<std::int64_t> at;  // none: nothing left, off the board
};
Best combine_best(const BestParts& parts);

// Competition ranking over rows already sorted best first: equal scores share a rank.
void assign_ranks(std::vector<RankedScore>& rows);

}  // namespace ak::server
