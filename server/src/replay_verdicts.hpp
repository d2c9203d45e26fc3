// Hands stored replays to a ReplayChecker and stores what it finds. The store work of a
// verdict runs on a thread of its own, so a commit never holds up the checker's threads.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "replay_checker.hpp"
#include "store.hpp"

namespace ak::server {

struct Verdict {
  ReplayState state = ReplayState::Unchecked;
  std::string reason;
  CheckedPlay play;  // when Verified
};

// What a check means for the run stored under that user and RunId; none when the replay was
// not checked (it stays Unchecked). The game sends no real wave: the board shows the wave the
// check played to. The replay must carry the run's own ticket.
std::optional<Verdict> judge(const ReplayCheck& check, std::string_view user_id, std::string_view run_id,
                             std::int64_t stored_score);

class ReplayVerdicts {
 public:
  // Without a checker every replay stays Unchecked. A replay the checker does not take is
  // offered again in a round over the left-over ones `recheck_after` later. Each replay
  // handed over is claimed in the store for `claim_for`, renewed while it is with the
  // checker; every `claim_for` a round looks for replays whose claim lapsed (another process
  // sharing the store was killed).
  ReplayVerdicts(Store& store, ReplayChecker* checker,
                 std::chrono::milliseconds recheck_after = std::chrono::seconds(30),
                 std::chrono::milliseconds claim_for = std::chrono::seconds(60));
  ~ReplayVerdicts();
  ReplayVerdicts(const ReplayVerdicts&) = delete;
  ReplayVerdicts& operator=(const ReplayVerdicts&) = delete;

  // There is a checker: replays wait for it.
  bool checks() const { return checker_ != nullptr; }
  // A replay just stored, handed over unless another process claimed it first. After drain()
  // it is left Unchecked for the next start.
  void submit(PendingReplay replay);
  // Hands over the replays left Unchecked (by a restart, a busy checker, or no checker for
  // their game version before this start) that were
  // uploaded before this call, a batch at a time: the next batch is read once the last one has its verdicts,
  // so however many wait, at most kLeftOverBatch of them are held in memory. A NotChecked answer ends the
  // round.
  void check_left_over();
  static constexpr int kLeftOverBatch = 16;

  // Returns once every replay handed over so far has its verdict stored.
  void settle();
  // settle(), taking no replay from then on (shutdown: before the store closes).
  void drain();

 private:
  struct Meta {
    std::int64_t run = 0;
    std::string user_id;
    std::string run_id;
    std::int64_t score = 0;
    bool left_over = false;
  };
  void hand_over(PendingReplay replay, bool left_over);
  void start_left_over_round(std::int64_t uploaded_before);
  void record(const Meta& meta, const ReplayCheck& check);
  void next_left_over_batch();
  void post(std::function<void()> job);
  ReplayClaim claim(std::chrono::milliseconds lasting) const;
  void renew_claims();
  void release_claims();
  void work();

  Store& store_;
  ReplayChecker* checker_;  // not owned; outlives this
  std::chrono::milliseconds recheck_after_;
  std::chrono::milliseconds claim_for_;
  const std::string holder_;  // this process's name on its claims

  std::mutex mutex_;
  std::condition_variable changed_;
  std::deque<std::function<void()>> jobs_;
  std::size_t in_flight_ = 0;            // handed to the checker, verdict not yet stored
  std::set<std::int64_t> in_checker_;    // their runs: a round over the left-over ones skips them
  std::vector<std::int64_t> not_taken_;  // claimed, but the checker did not take them: released
  bool busy_ = false;                    // the worker runs a job
  bool stopping_ = false;                // drained: take nothing more
  bool quit_ = false;                    // the worker ends
  // The round over the left-over replays; only the worker touches these.
  WaitingCursor left_over_after_;
  std::int64_t left_over_before_ = 0;  // the round's start: later uploads were handed over as they came
  std::size_t left_over_waiting_ = 0;
  bool left_over_halted_ = false;
  // A replay was not taken: a round starts at recheck_at_ (worker only).
  bool recheck_due_ = false;
  std::chrono::steady_clock::time_point recheck_at_;
  // Claims are renewed at renew_at_ and lapsed ones looked for at sweep_at_ (worker only).
  std::chrono::steady_clock::time_point renew_at_;
  std::chrono::steady_clock::time_point sweep_at_;
  std::thread worker_;
};

}  // namespace ak::server
