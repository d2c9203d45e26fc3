// The bounds on what one user's replays may cost: how many wait for the checker, how many
// bytes are kept, and how long the bytes of a flagged replay stay. Junk from a few accounts
// can then neither hold up everyone's checks nor grow the store without end.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <optional>
#include <thread>

#include "config.hpp"
#include "reply.hpp"
#include "store.hpp"

namespace ak::server {

// The bounds an upload is kept under. Without a checker nothing waits for one, so only the
// quota holds.
ReplayBounds upload_bounds(const ServerConfig& config, bool checking);

// The answer to an upload the bounds kept out: 429 with Retry-After (wait for the checks),
// 413 (the quota is used up), or none for any other outcome.
std::optional<Reply> bound_refusal(ReplayOutcome outcome, const ServerConfig& config);

// Drops the bytes of the replays flagged longer than the grace period before `now`.
// Returns how many replays lost their bytes.
Result<std::int64_t> prune_replays(Store& store, const ReplayRetention& retention,
                                   std::chrono::system_clock::time_point now);

// Runs prune_replays at start and then every prune_every_seconds, on a thread of its own,
// until destroyed.
class ReplayPruner {
 public:
  ReplayPruner(Store& store, const ReplayRetention& retention);
  ~ReplayPruner();
  ReplayPruner(const ReplayPruner&) = delete;
  ReplayPruner& operator=(const ReplayPruner&) = delete;

 private:
  void work();

  Store& store_;
  ReplayRetention retention_;
  std::mutex mutex_;
  std::condition_variable stop_;
  bool stopping_ = false;
  std::thread thread_;
};

}  // namespace ak::server
