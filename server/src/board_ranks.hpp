// The ranks of one process: a RankIndex brought up to date from the store before each
// answer, so it agrees with the store's rows, this process's writes and every other's.
#pragma once

#include <cstdint>
#include <mutex>

#include "platform/core/result.h"
#include "rank_index.hpp"
#include "store.hpp"

namespace ak::server {

class BoardRanks {
 public:
  BoardRanks(Store& store, std::int64_t max_score) : store_(store), index_(max_score) {}

  // Reads what changed since the last time (every player, the first time).
  Result<void> refresh();
  // The rank of a score on that board, once refreshed.
  Result<std::int64_t> rank(std::int64_t score, bool verified);

 private:
  Result<void> refresh_locked();

  Store& store_;
  std::mutex mutex_;
  RankIndex index_;
  std::int64_t horizon_ = kBoardFromStart;
};

}  // namespace ak::server
