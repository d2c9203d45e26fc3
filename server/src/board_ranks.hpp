// The ranks of one process: a RankIndex brought up to date from the store before each
// answer, so it agrees with the store's rows, this process's writes and every other's. The
// board's top is kept too, read again only once a change has been seen.
#pragma once

#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <unordered_map>
#include <vector>

#include "platform/core/result.h"
#include "rank_index.hpp"
#include "store.hpp"

namespace ak::server {

class BoardRanks {
 public:
  BoardRanks(Store& store, std::int64_t max_score)
      : store_(store), max_score_(max_score), index_(max_score) {}

  // Reads what changed since the last time (every player, the first time).
  Result<void> refresh();
  // The rank of a score on that board, as of the last refresh.
  std::int64_t rank(std::int64_t score, bool verified);
  // The board's top as of the last refresh: `read` is asked only when it may have changed.
  using ReadTop = std::function<Result<std::vector<RankedScore>>()>;
  Result<std::vector<RankedScore>> top(bool verified, const ReadTop& read);

  // The day boards, kept for the kDaysKept days asked for last, each read whole the first time
  // it is asked for and then brought up to date like the others.
  static constexpr std::size_t kDaysKept = 8;
  Result<void> refresh_days();
  Result<std::int64_t> day_rank(std::int64_t day, std::int64_t score);
  Result<std::int64_t> day_players(std::int64_t day);
  Result<std::vector<RankedScore>> day_top(std::int64_t day, const ReadTop& read);

 private:
  struct DayBoard {
    DayIndex index;
    std::optional<std::vector<RankedScore>> top;
    std::uint64_t used = 0;
  };
  // The day's board, read now when it is not kept; `lock` holds the mutex, and lets it go
  // while a day is read whole.
  Result<DayBoard*> day_board(std::unique_lock<std::mutex>& lock, std::int64_t day);

  Store& store_;
  std::int64_t max_score_;
  std::mutex mutex_;
  RankIndex index_;
  std::int64_t horizon_ = kBoardFromStart;
  std::optional<std::vector<RankedScore>> top_[2];  // all, verified; none: read it again
  std::uint64_t changes_seen_ = 0;
  std::unordered_map<std::int64_t, DayBoard> days_;
  std::int64_t day_horizon_ = kBoardFromStart;
  std::uint64_t day_changes_seen_ = 0;  // any kept day's change, or a day read or let go
  std::uint64_t use_clock_ = 0;
};

}  // namespace ak::server
