/*
 * Turns the configured limits into the bounds an upload is stored under and into the replies for
 * uploads they keep out, and clears old flagged replays from the store. The pruner's thread does a
 * round at once, then sleeps on a condition variable so that destruction can wake it early.
 */
#include "replay_retention.hpp"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>

namespace ak::server {
namespace {

constexpr int kTooLarge = 413;
constexpr int kTooMany = 429;

}  // namespace

ReplayBounds upload_bounds(const ServerConfig& config, bool checking) {
  ReplayBounds bounds;
  bounds.waiting = checking ? config.checking.per_user_waiting : 0;
  bounds.bytes = config.retention.user_quota_bytes;
  return bounds;
}

std::optional<Reply> bound_refusal(ReplayOutcome outcome, const ServerConfig& config) {
  if (outcome == ReplayOutcome::Busy) {
    Reply r = text_reply(kTooMany, std::to_string(config.checking.per_user_waiting) +
                                       " replays of this user are waiting to be checked");
    // About the time the checks take to come round to this user again.
    r.retry_after_s = static_cast<int>(std::clamp(std::ceil(config.checking.recheck_seconds), 1.0, 3600.0));
    return r;
  }
  if (outcome == ReplayOutcome::OverQuota)
    return text_reply(kTooLarge, "the replays of this user fill their quota of " +
                                     std::to_string(config.retention.user_quota_bytes) + " bytes");
  return std::nullopt;
}

Result<std::int64_t> prune_replays(Store& store, const ReplayRetention& retention,
                                   std::chrono::system_clock::time_point now) {
  // The grace may be a fraction of a day: 1.5 days are 129,600,000 ms, and replays flagged before
  // now minus that lose their bytes.
  const auto grace = std::chrono::duration_cast<std::chrono::milliseconds>(
      std::chrono::duration<double, std::ratio<86400>>(retention.flagged_grace_days));
  const auto before = std::chrono::duration_cast<std::chrono::milliseconds>(now.time_since_epoch()) - grace;
  return store.drop_flagged_bytes(before.count());
}

// The thread starts in the initializer list and uses the other members at once, so thread_ must
// stay the last one declared.
ReplayPruner::ReplayPruner(Store& store, const ReplayRetention& retention)
    : store_(store), retention_(retention), thread_([this] { work(); }) {}

ReplayPruner::~ReplayPruner() {
  {
    // Set under the lock, so the change cannot slip between the worker's test of the flag and its
    // sleep.
    std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  stop_.notify_all();
  thread_.join();
}

void ReplayPruner::work() {
  const auto every = std::chrono::duration_cast<std::chrono::steady_clock::duration>(
      std::chrono::duration<double>(retention_.prune_every_seconds));
  std::unique_lock lock(mutex_);
  while (!stopping_) {
    // The store is called without the lock, so the destructor can set the flag meanwhile; its join
    // still waits for the round to finish.
    lock.unlock();
    auto dropped = prune_replays(store_, retention_, std::chrono::system_clock::now());
    // A store error is only logged; the next round tries again.
    if (!dropped)
      std::fprintf(stderr, "agekeeper-server: store error dropping flagged replays: %s\n",
                   dropped.error().message.c_str());
    else if (*dropped > 0)
      std::fprintf(stderr, "agekeeper-server: dropped the bytes of %lld flagged replays\n",
                   static_cast<long long>(*dropped));
    lock.lock();
    // If the flag was set during the round, the predicate is already true and the wait returns at
    // once.
    stop_.wait_for(lock, every, [this] { return stopping_; });
  }
}

}  // namespace ak::server
