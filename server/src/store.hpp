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
#include "rank_index.hpp"

namespace boost::asio {
class io_context;
}

namespace ak::server {

struct UserRecord {
  std::int64_t code = 0;  // the store's own key, sent to the game as uCode
  std::string id;         // the name the game signs in with (uID)
  bool banned = false;
  std::int64_t best_score = 0;
  std::int64_t best_wave = 0;  // wave sent with the best run
  std::string key_hash;        // of the account key the user writes with; empty: none issued yet
};

struct RankedScore {
  std::int64_t rank = 0;  // 1 + the number of players with a strictly higher best score
  std::string id;
  std::int64_t score = 0;
  std::int64_t wave = 0;
  bool verified = false;  // the score comes from a run whose replay was checked and agreed
};

struct BoardChanges {
  std::vector<BoardRow> rows;
  std::int64_t horizon = 0;
};
inline constexpr std::int64_t kBoardFromStart = -1;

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
// already, which stays. Busy: the user has as many replays waiting for a check as the bound
// lets; OverQuota: the replay would take the user's stored replays past their byte quota.
enum class ReplayOutcome { Stored, UnknownUser, Banned, UnknownRun, Repeated, Busy, OverQuota };

// Bounds on one user's replays, checked as a replay is kept; 0 turns a bound off.
struct ReplayBounds {
  std::size_t waiting = 0;  // replays waiting for a check (not those set aside by park_replay)
  std::int64_t bytes = 0;   // bytes of every replay kept, this one included
};

// A replay waiting for its verdict, with what the verdict compares it to.
struct PendingReplay {
  std::int64_t run = 0;  // the run's own key in the store, which orders the waiting replays
  std::string user_id;
  std::string run_id;
  std::int64_t score = 0;  // as stored for that user and RunId
  std::string bytes;
  // Its place among its user's replays that were waiting as a round over them began: 1 for
  // each user's oldest, 2 for the next, and so on.
  std::int64_t turn = 0;
};

// Where a round over the waiting replays has got to: after this turn, or this run in it.
struct WaitingCursor {
  std::int64_t turn = 0;
  std::int64_t run = 0;
};

// Who holds a claim on a replay, and until when (Unix ms).
struct ReplayClaim {
  std::string holder;
  std::int64_t until = 0;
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
  std::optional<std::int64_t> day;   // a daily run's UTC day: verified, it joins that day's board
};

// One player's place on a day's board; none: not on it (no checked daily run, or banned).
struct DayRow {
  std::int64_t day = 0;
  std::int64_t code = 0;
  std::optional<std::int64_t> score;
};
struct DayChanges {
  std::vector<DayRow> rows;
  std::int64_t horizon = 0;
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

// A verified run as a watcher gets it: who played it, what it scored, the wave its check
// played to, and the replay's bytes (left empty where only the run is asked for).
struct WatchableRun {
  std::string run_id;
  std::string user_id;
  std::int64_t score = 0;
  std::int64_t wave = 0;
  std::string bytes;
};

// User rows read for one event loop without blocking it, where reads cross a network.
class LoopReads {
 public:
  virtual ~LoopReads() = default;
  using Found = std::function<void(Result<std::vector<std::optional<UserRecord>>>)>;
  // False once its connection is gone: read some other way.
  virtual bool ready() const = 0;
  // From the loop's thread only, when ready; `found` runs on it later.
  virtual void find_users(std::vector<std::string> ids, Found found) = 0;
};

class Store {
 public:
  virtual ~Store() = default;

  // Reads answered on that loop's own thread, or none where the store has no such thing.
  virtual std::unique_ptr<LoopReads> loop_reads(boost::asio::io_context&) { return nullptr; }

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
  // find_user for each id, in order; a store across a network reads them in one round trip.
  virtual Result<std::vector<std::optional<UserRecord>>> find_users(const std::vector<std::string>& ids) {
    std::vector<std::optional<UserRecord>> found;
    found.reserve(ids.size());
    for (const auto& id : ids) {
      AK_TRY(user, find_user(id));
      found.push_back(std::move(user));
    }
    return found;
  }
  // Adds the user if absent, with that key hash (empty: none); returns the stored row either way.
  virtual Result<Registration> register_user(std::string_view id, std::string_view key_hash = {}) = 0;
  // Keeps the hash of the user's account key where none is kept; true when it was kept.
  virtual Result<bool> set_key_hash(std::string_view id, std::string_view key_hash) = 0;
  // Forgets the user's key, so that the next login issues a new one; false: no such user.
  virtual Result<bool> clear_key_hash(std::string_view id) = 0;
  // Gives the user `from` the id `to`, runs and all; false when there is no `from` or `to` is
  // taken.
  virtual Result<bool> rename_user(std::string_view from, std::string_view to) = 0;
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
  // The player's row on the board, without its rank (RankIndex gives it): none when off it.
  virtual Result<std::optional<RankedScore>> board_entry_of(std::string_view id) = 0;
  virtual Result<std::int64_t> run_count(std::string_view id) = 0;

  // The verified board: each player's best among their runs whose replay was verified.
  virtual Result<std::vector<RankedScore>> top_verified(int limit) = 0;
  virtual Result<std::optional<RankedScore>> verified_entry_of(std::string_view id) = 0;

  // The players whose place on either board may have changed since `horizon` (from an
  // earlier answer, or kBoardFromStart for every player), and the horizon to ask from next.
  // Changes committed by other processes are seen too.
  virtual Result<BoardChanges> board_changes(std::int64_t horizon) = 0;

  // The day boards (UTC days counted from 1970-01-01): each player's best verified daily run
  // of that day, as board_changes for every day at once, and one day's players whole.
  virtual Result<DayChanges> day_changes(std::int64_t horizon) = 0;
  virtual Result<std::vector<DayRow>> day_rows(std::int64_t day) = 0;
  virtual Result<std::vector<RankedScore>> top_of_day(std::int64_t day, int limit) = 0;
  virtual Result<std::optional<RankedScore>> day_entry_of(std::int64_t day, std::string_view id) = 0;

  // Keeps the replay of the user's run with that RunId, as Unchecked; durable on return.
  virtual Result<KeptReplay> keep_replay(std::string_view id, std::string_view run_id, std::string_view bytes,
                                         const ReplayBounds& bounds = {}) = 0;
  // The replays that were waiting at `round_start` (Unix ms; uploaded before it and unchecked
  // then), still Unchecked and not set aside by park_replay, user by user in turn: every
  // user's oldest first, then every user's second, each turn in the order of the runs. From
  // after `after`, at most `limit`. The turns hold while the round's replays are checked.
  virtual Result<std::vector<PendingReplay>> unchecked_replays(WaitingCursor after, std::int64_t round_start,
                                                               int limit) = 0;
  // Claims on waiting replays, so that of several processes sharing the store one checks
  // each replay: a claim is the holder's until `until` (Unix ms), renewed while its check
  // runs, and taken over by anyone once it lapses (its process was killed). A store that
  // one process holds alone needs no claims: every claim is granted.
  // unchecked_replays, less those another holder has a live claim on; those returned are
  // claimed by `claim`, and none is returned to two claimants at once.
  virtual Result<std::vector<PendingReplay>> claim_replays(WaitingCursor after, std::int64_t round_start,
                                                           int limit, const ReplayClaim& claim) {
    (void)claim;
    return unchecked_replays(after, round_start, limit);
  }
  // Claims one Unchecked replay; false when another holder has a live claim on it, or it has
  // its verdict.
  virtual Result<bool> claim_replay(std::int64_t run, const ReplayClaim& claim) {
    (void)run;
    (void)claim;
    return true;
  }
  // Moves the lapse of the holder's claims on these runs to `claim.until`.
  virtual Result<void> renew_claims(const std::vector<std::int64_t>& runs, const ReplayClaim& claim) {
    (void)runs;
    (void)claim;
    return {};
  }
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
  // Leaves an Unchecked replay unchecked with a reason (no checker plays it): it no longer
  // counts as waiting and no round offers it again until unpark_replays.
  virtual Result<bool> park_replay(std::int64_t run, std::string_view reason) = 0;
  // At start: every replay set aside is offered again (a checker may have come for it).
  virtual Result<void> unpark_replays() = 0;
  // Drops the bytes of the replays flagged Mismatch or Unreadable before `checked_before`
  // (Unix ms); their verdict and reason stay. Returns how many replays lost their bytes.
  virtual Result<std::int64_t> drop_flagged_bytes(std::int64_t checked_before) = 0;
  // Bytes of the replays the user keeps (none once dropped).
  virtual Result<std::int64_t> replay_bytes(std::string_view id) = 0;
  // Keeps the server's secret for run tickets: `fresh` when none is kept yet, else the one kept
  // (so every process sharing the store deals and checks alike). Empty `fresh` only reads.
  virtual Result<std::string> run_secret(std::string_view fresh) = 0;
  // Runs flagged Mismatch or Unreadable, the latest verdict first.
  virtual Result<std::vector<FlaggedRun>> flagged_runs() = 0;
  virtual Result<std::optional<ReplayState>> replay_state(std::string_view id, std::string_view run_id) = 0;

  // The run with that RunId and its replay's bytes, only while the replay is verified and its
  // player not banned: none for an unknown, unchecked or flagged run.
  virtual Result<std::optional<WatchableRun>> verified_replay(std::string_view run_id) = 0;
  // The best of every verified run (highest score, then the earliest checked), without bytes;
  // with a day, the best of that day's board (UTC days since 1970-01-01).
  virtual Result<std::optional<WatchableRun>> best_verified_run(std::optional<std::int64_t> day = {}) = 0;
  // Each user's best verified run's RunId, for the board's links; users without one are left out.
  // With a day, each user's run on that day's board.
  virtual Result<std::vector<std::pair<std::string, std::string>>> verified_run_ids(
      const std::vector<std::string>& ids, std::optional<std::int64_t> day = {}) = 0;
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
