/*
 * Limits calls per key with token buckets that refill lazily, from the time passed since the key's
 * last call. The key's hash picks a shard, whose lock covers pruning, refill and withdrawal
 * together. A key seen for the first time starts with a full bucket.
 */
#include "rate_limiter.hpp"

#include <algorithm>

namespace ak::server {

// A burst under 1 is raised to 1, since no bucket could otherwise hold a whole token.
RateLimiter::RateLimiter(double rate, double burst, Clock clock)
    : rate_(rate), burst_(std::max(burst, 1.0)), clock_(std::move(clock)) {
  if (!clock_) clock_ = [] { return std::chrono::steady_clock::now(); };
}

bool RateLimiter::allow(std::string_view key) {
  if (rate_ <= 0) return true;
  auto now = clock_();
  Shard& shard = shards_[std::hash<std::string_view>{}(key) % kShards];
  std::lock_guard lock(shard.mutex);
  if (shard.buckets.size() >= shard.prune_at) {
    // A bucket that has refilled completely carries no state worth keeping.
    std::erase_if(shard.buckets, [&](const auto& kv) {
      std::chrono::duration<double> idle = now - kv.second.last;
      return kv.second.tokens + idle.count() * rate_ >= burst_;
    });
    // With 3000 keys left the next prune waits for 6000; with 1000 left it waits for 4096.
    shard.prune_at = std::max(kPruneAbove, 2 * shard.buckets.size());
  }
  auto [it, inserted] = shard.buckets.try_emplace(std::string(key), Bucket{burst_, now});
  Bucket& b = it->second;
  if (!inserted) {
    std::chrono::duration<double> elapsed = now - b.last;
    b.tokens = std::min(burst_, b.tokens + elapsed.count() * rate_);
    b.last = now;
  }
  if (b.tokens < 1.0) return false;
  b.tokens -= 1.0;
  return true;
}

std::size_t RateLimiter::tracked_keys() {
  std::size_t n = 0;
  for (auto& shard : shards_) {
    std::lock_guard lock(shard.mutex);
    n += shard.buckets.size();
  }
  return n;
}

}  // namespace ak::server
