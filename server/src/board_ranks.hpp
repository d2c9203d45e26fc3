// The ranks of one process: a RankIndex brought up to date from the store before each
// answer, so it agrees with the store's rows, this process's writes and every other's. The
// board's top is kept too, read again only once a change has been seen.
#pragma once

#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <vector>

#include "platform/core/result.h"
#include "rank_index.hpp"
#include "store.hpp"

namespace ak::server {

class BoardRanks {
 public:
  BoardRanks(Store& store, std::int64_t max_score) : store_(store), index_(max_score) {}

  // Reads what changed since the last time (every player, the first time).
  Result<void> refresh();
  // The rank of a score on that board, as of the last refresh.
  std::int64_t rank(std::int64_t score, bool verified);
  // The board's top as of the last refresh: `read` is asked only when it may have changed.
  using ReadTop = std::function<Result<std::vector<RankedScore>>()>;
  Result<std::vector<RankedScore>> top(bool verified, const ReadTop& read);

 private:
  Store& store_;
  std::mutex mutex_;
  RankIndex index_;
  std::int64_t horizon_ = kBoardFromStart;
  std::optional<std::vector<RankedScore>> top_[2];  // all, verified; none: read it again
  std::uint64_t changes_seen_ = 0;
};

}  // namespace ak::server
