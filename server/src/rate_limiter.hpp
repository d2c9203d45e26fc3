// Token buckets keyed by a text (an address, a user id). Sharded so that many worker
// threads rarely wait on one lock; idle keys are dropped so memory stays flat under load
// from many distinct keys.
#pragma once

#include <array>
#include <chrono>
#include <functional>
#include <mutex>
#include <string>
#include <string_view>
#include <unordered_map>

namespace ak::server {

class RateLimiter {
 public:
  using Clock = std::function<std::chrono::steady_clock::time_point()>;

  // rate tokens per second, burst tokens at most; rate <= 0 allows everything.
  RateLimiter(double rate, double burst, Clock clock = {});

  // Takes one token for key; false when the bucket is empty.
  bool allow(std::string_view key);

  // Keys currently held (for tests and for watching memory).
  std::size_t tracked_keys();

 private:
  struct Bucket {
    double tokens;
    std::chrono::steady_clock::time_point last;
  };
  struct Shard {
    std::mutex mutex;
    std::unordered_map<std::string, Bucket> buckets;
    // Pruning runs again only after the map has doubled, so a crowd of active keys
    // costs amortised constant time per call.
    std::size_t prune_at = kPruneAbove;
  };
  static constexpr std::size_t kShards = 16;
  static constexpr std::size_t kPruneAbove = 4096;  // keys per shard before idle ones go

  double rate_;
  double burst_;
  Clock clock_;
  std::array<Shard, kShards> shards_;
};

}  // namespace ak::server
