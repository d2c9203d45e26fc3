#include "replay_verdicts.hpp"

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <random>

#include "protocol/run_ticket.h"

namespace ak::server {
namespace {

constexpr std::size_t kMaxReason = 500;
constexpr std::string_view kBuiltInInputs = "the inputs are the built-in player's";

// A reason goes into log lines and the admin's tab-separated list: one line, bounded.
std::string one_line(std::string_view reason) {
  std::string out(reason.substr(0, kMaxReason));
  // The cast matters where char is signed: bytes from 0x80 up, as in UTF-8 text, would otherwise
  // be negative, count as below 0x20 and turn into spaces.
  for (char& c : out)
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) c = ' ';
  return out;
}

std::int64_t now_ms() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(
             std::chrono::system_clock::now().time_since_epoch())
      .count();
}

// Unique among the processes sharing a store, now and across restarts.
std::string fresh_holder() {
  std::random_device random;
  std::uniform_int_distribution<unsigned long long> bits;
  char name[64];
  std::snprintf(name, sizeof name, "%d-%016llx", static_cast<int>(::getpid()), bits(random));
  return name;
}

}  // namespace

std::optional<Verdict> judge(const ReplayCheck& check, std::string_view user_id, std::string_view run_id,
                             std::int64_t stored_score) {
  switch (check.outcome) {
    case ReplayCheck::Outcome::NotChecked:
    case ReplayCheck::Outcome::NoChecker:
      return std::nullopt;
    case ReplayCheck::Outcome::Unreadable:
      return Verdict{
          ReplayState::Unreadable, check.reason.empty() ? "unreadable" : one_line(check.reason), {}};
    case ReplayCheck::Outcome::Mismatch:
      return Verdict{ReplayState::Mismatch, check.reason.empty() ? "mismatch" : one_line(check.reason), {}};
    case ReplayCheck::Outcome::NotAPlayer:
      // Unmarked, the checker found it by its inputs: its reason says how alike they are.
      if (check.reason.starts_with(kBuiltInInputs))
        return Verdict{ReplayState::Unchecked, one_line(check.reason.substr(4)), {}};
      return Verdict{ReplayState::Unchecked, "played by the built-in player", {}};
    case ReplayCheck::Outcome::Played:
      break;
  }
  if (check.user_id != user_id) return Verdict{ReplayState::Mismatch, "the replay names another user", {}};
  // A run played offline, or with a seed of its own: nothing to hold its seed or time to.
  if (check.ticket.empty()) return Verdict{ReplayState::Unchecked, "no run ticket", {}};
  if (check.ticket != run_id)
    return Verdict{ReplayState::Mismatch, "the replay carries another run's ticket", {}};
  if (!check.ended) return Verdict{ReplayState::Mismatch, "the run did not end", {}};
  if (check.score != stored_score)
    return Verdict{
        ReplayState::Mismatch,
        "replay scores " + std::to_string(check.score) + ", run stored " + std::to_string(stored_score),
        {}};
  CheckedPlay play{check.wave, check.frames_digest, std::nullopt};
  // The RunId was taken only as a ticket this server dealt to the user, and the check played
  // its seed: a daily ticket's run counts for the day it was dealt, whenever it arrived.
  if (auto ticket = protocol::DecodeRunTicket(run_id);
      ticket && ticket->day != 0 && protocol::UtcDayOf(ticket->issuedMs) == ticket->day)
    play.day = ticket->day;
  return Verdict{ReplayState::Verified, "", std::move(play)};
}

ReplayVerdicts::ReplayVerdicts(Store& store, ReplayChecker* checker, std::chrono::milliseconds recheck_after,
                               std::chrono::milliseconds claim_for)
    : store_(store),
      checker_(checker),
      recheck_after_(recheck_after),
      claim_for_(std::max(claim_for, std::chrono::milliseconds(3))),
      holder_(fresh_holder()) {
  const auto now = std::chrono::steady_clock::now();
  renew_at_ = now + claim_for_ / 3;
  sweep_at_ = now + claim_for_;
  if (checker_) worker_ = std::thread([this] { work(); });
}

ReplayVerdicts::~ReplayVerdicts() {
  // Draining comes first so accepted checks get recorded. quit_ is then set under the mutex, or
  // the worker could miss it between testing its condition and going to sleep.
  drain();
  {
    std::lock_guard lock(mutex_);
    quit_ = true;
  }
  changed_.notify_all();
  if (worker_.joinable()) worker_.join();
}

void ReplayVerdicts::submit(PendingReplay replay) {
  if (!checker_) return;
  auto mine = store_.claim_replay(replay.run, claim(claim_for_));
  if (!mine) {
    // Checked here all the same: twice at worst, never left waiting for a round.
    std::fprintf(stderr, "agekeeper-server: store error claiming a replay: %s\n",
                 mine.error().message.c_str());
  } else if (!*mine) {
    return;  // another process's round took it first
  }
  hand_over(std::move(replay), false);
}

ReplayClaim ReplayVerdicts::claim(std::chrono::milliseconds lasting) const {
  return {holder_, lasting.count() == 0 ? 0 : now_ms() + lasting.count()};
}

void ReplayVerdicts::renew_claims() {
  std::vector<std::int64_t> runs;
  {
    std::lock_guard lock(mutex_);
    runs.assign(in_checker_.begin(), in_checker_.end());
  }
  if (auto st = store_.renew_claims(runs, claim(claim_for_)); !st)
    std::fprintf(stderr, "agekeeper-server: store error renewing replay claims: %s\n",
                 st.error().message.c_str());
  release_claims();
}

void ReplayVerdicts::release_claims() {
  std::vector<std::int64_t> runs;
  {
    std::lock_guard lock(mutex_);
    runs.swap(not_taken_);
  }
  // A claim lapsed at once: the replays are any process's for its next round.
  if (auto st = store_.renew_claims(runs, claim(std::chrono::milliseconds(0))); !st)
    std::fprintf(stderr, "agekeeper-server: store error releasing replay claims: %s\n",
                 st.error().message.c_str());
}

void ReplayVerdicts::check_left_over() {
  if (!checker_) return;
  post([this, now = now_ms()] {
    if (auto st = store_.unpark_replays(); !st)
      std::fprintf(stderr, "agekeeper-server: store error offering set-aside replays again: %s\n",
                   st.error().message.c_str());
    start_left_over_round(now);
  });
}

void ReplayVerdicts::start_left_over_round(std::int64_t uploaded_before) {
  left_over_after_ = {};
  left_over_before_ = uploaded_before;
  left_over_halted_ = false;
  next_left_over_batch();
}

void ReplayVerdicts::settle() {
  if (!checker_) return;
  // Order matters: once the checker is drained its answers are posted as jobs, and the wait then
  // lasts until the worker has run them. busy_ covers a job already taken off the queue.
  checker_->drain();
  std::unique_lock lock(mutex_);
  changed_.wait(lock, [&] { return in_flight_ == 0 && jobs_.empty() && !busy_; });
}

void ReplayVerdicts::drain() {
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  settle();
  // What the stop left unchecked is any process's now, not this one's until the lease ends.
  if (checker_) release_claims();
}

void ReplayVerdicts::hand_over(PendingReplay replay, bool left_over) {
  if (!checker_) return;
  bool already = false;
  {
    std::lock_guard lock(mutex_);
    if (stopping_) {
      not_taken_.push_back(replay.run);  // stays Unchecked: the next start hands it over
      return;
    }
    // Already with the checker (a round over the left-over ones met it again): one check.
    already = !in_checker_.insert(replay.run).second;
    if (!already) ++in_flight_;
  }
  if (already) {
    if (left_over && --left_over_waiting_ == 0 && !left_over_halted_)
      post([this] { next_left_over_batch(); });
    return;
  }
  std::string user = replay.user_id;
  Meta meta{replay.run, std::move(replay.user_id), std::move(replay.run_id), replay.score, left_over};
  checker_->check(std::move(user), std::move(replay.bytes),
                  [this, meta = std::move(meta)](ReplayCheck check) {
                    post([this, meta, check = std::move(check)] {
                      record(meta, check);
                      std::lock_guard lock(mutex_);
                      in_checker_.erase(meta.run);
                      --in_flight_;
                    });
                  });
}

void ReplayVerdicts::record(const Meta& meta, const ReplayCheck& check) {
  auto verdict = judge(check, meta.user_id, meta.run_id, meta.score);
  if (check.outcome == ReplayCheck::Outcome::NoChecker) {
    std::fprintf(stderr, "agekeeper-server: replay %s of %s left unchecked: %s\n", meta.run_id.c_str(),
                 meta.user_id.c_str(), one_line(check.reason).c_str());
    if (auto parked = store_.park_replay(meta.run, one_line(check.reason)); !parked) {
      std::fprintf(stderr, "agekeeper-server: store error setting a replay aside: %s\n",
                   parked.error().message.c_str());
      if (meta.left_over) left_over_halted_ = true;
    }
  } else if (!verdict) {
    std::fprintf(stderr, "agekeeper-server: replay %s of %s left unchecked: %s\n", meta.run_id.c_str(),
                 meta.user_id.c_str(), one_line(check.reason).c_str());
    {
      std::lock_guard lock(mutex_);
      not_taken_.push_back(meta.run);
    }
    if (meta.left_over) left_over_halted_ = true;
    if (!recheck_due_) {
      recheck_due_ = true;
      recheck_at_ = std::chrono::steady_clock::now() + recheck_after_;
    }
  } else if (auto set = store_.set_verdict(meta.run, verdict->state, verdict->reason, verdict->play); !set) {
    std::fprintf(stderr, "agekeeper-server: store error keeping a verdict: %s\n",
                 set.error().message.c_str());
    if (meta.left_over) left_over_halted_ = true;
  } else if (*set && verdict->state != ReplayState::Verified) {
    std::fprintf(stderr, "agekeeper-server: replay %s of %s flagged %s: %s\n", meta.run_id.c_str(),
                 meta.user_id.c_str(), replay_state_name(verdict->state), verdict->reason.c_str());
  }
  if (meta.left_over && --left_over_waiting_ == 0 && !left_over_halted_) next_left_over_batch();
}

void ReplayVerdicts::next_left_over_batch() {
  {
    std::lock_guard lock(mutex_);
    if (stopping_) return;
  }
  auto batch = store_.claim_replays(left_over_after_, left_over_before_, kLeftOverBatch, claim(claim_for_));
  if (!batch) {
    std::fprintf(stderr, "agekeeper-server: store error listing unchecked replays: %s\n",
                 batch.error().message.c_str());
    return;
  }
  if (batch->empty()) return;
  left_over_after_ = {batch->back().turn, batch->back().run};
  left_over_waiting_ = batch->size();
  for (auto& replay : *batch) hand_over(std::move(replay), true);
}

void ReplayVerdicts::post(std::function<void()> job) {
  {
    std::lock_guard lock(mutex_);
    jobs_.push_back(std::move(job));
  }
  changed_.notify_all();
}

void ReplayVerdicts::work() {
  std::unique_lock lock(mutex_);
  for (;;) {
    auto ready = [&] { return quit_ || !jobs_.empty(); };
    // A replay the checker did not take: once its time comes, and no round is under way, a
    // round over every replay left unchecked. So too every claim_for_, for the replays of a
    // process that died with them claimed.
    const bool may_start = !stopping_ && left_over_waiting_ == 0;
    auto wake = renew_at_;
    if (may_start) wake = std::min({wake, sweep_at_, recheck_due_ ? recheck_at_ : sweep_at_});
    if (!changed_.wait_until(lock, wake, ready)) {
      const auto now = std::chrono::steady_clock::now();
      if (now >= renew_at_) {
        renew_at_ = now + claim_for_ / 3;
        jobs_.push_back([this] { renew_claims(); });
      }
      if (may_start && (now >= sweep_at_ || (recheck_due_ && now >= recheck_at_))) {
        recheck_due_ = false;
        sweep_at_ = now + claim_for_;
        jobs_.push_back([this, at = now_ms()] { start_left_over_round(at); });
      }
      continue;
    }
    if (jobs_.empty()) return;
    auto job = std::move(jobs_.front());
    jobs_.pop_front();
    busy_ = true;
    lock.unlock();
    job();
    lock.lock();
    busy_ = false;
    changed_.notify_all();
  }
}

}  // namespace ak::server
