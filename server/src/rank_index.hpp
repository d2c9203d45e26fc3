// A player's rank without counting the players above: how many players stand at each score,
// kept in memory and brought up to date from the store's list of changed rows. Rebuilt at
// start; with several processes on one store each keeps its own.
#pragma once

#include <cstdint>
#include <optional>
#include <unordered_map>
#include <utility>
#include <vector>

namespace ak::server {

// How many players hold each score: the number above a score in O(log buckets) plus a scan
// of one bucket's distinct scores.
class ScoreCounts {
 public:
  // Scores up to max_score fall into at most 2^16 buckets; higher ones into the last.
  explicit ScoreCounts(std::int64_t max_score);

  void add(std::int64_t score, std::int64_t players);
  std::int64_t above(std::int64_t score) const;
  std::int64_t total() const { return total_; }

 private:
  std::size_t bucket_of(std::int64_t score) const;

  int bucket_bits_;
  std::vector<std::int64_t> tree_;  // Fenwick tree over the buckets, 1-based
  // Per bucket, its distinct scores in order with their players.
  std::vector<std::vector<std::pair<std::int64_t, std::int64_t>>> fine_;
  std::int64_t total_ = 0;
};

// One player's place on the two boards; none: not on that board.
struct BoardRow {
  std::int64_t code = 0;
  std::optional<std::int64_t> best;
  std::optional<std::int64_t> verified;
};

class RankIndex {
 public:
  explicit RankIndex(std::int64_t max_score) : all_(max_score), verified_(max_score) {}

  // The player's row as it now stands in the store, in place of what was known of them.
  void apply(const BoardRow& row);

  // 1 + the players with a strictly higher score on that board.
  std::int64_t rank(std::int64_t score) const { return all_.above(score) + 1; }
  std::int64_t verified_rank(std::int64_t score) const { return verified_.above(score) + 1; }
  std::int64_t players() const { return all_.total(); }

 private:
  struct Place {
    std::optional<std::int64_t> best;
    std::optional<std::int64_t> verified;
  };
  std::unordered_map<std::int64_t, Place> players_;
  ScoreCounts all_;
  ScoreCounts verified_;
};

// One day's board: each player's best checked daily run of that day.
class DayIndex {
 public:
  explicit DayIndex(std::int64_t max_score) : counts_(max_score) {}

  // The player's score on the day's board as it now stands; none: off it.
  void apply(std::int64_t code, std::optional<std::int64_t> score);
  std::int64_t rank(std::int64_t score) const { return counts_.above(score) + 1; }
  std::int64_t players() const { return counts_.total(); }

 private:
  std::unordered_map<std::int64_t, std::int64_t> players_;
  ScoreCounts counts_;
};

}  // namespace ak::server
