/*
 * Counts the players above a score without walking them all. Each score falls into a bucket by its
 * high bits; a Fenwick tree sums whole buckets and a sorted list per bucket settles the rest. Both
 * indexes remember what they last counted for a player, so a changed row first takes out the old
 * score and then adds the new one. Nothing here locks.
 */
#include "rank_index.hpp"

#include <algorithm>
#include <bit>

namespace ak::server {
namespace {

constexpr int kMinBucketBits = 8;
constexpr int kMostBucketBits = 16;  // buckets at most 2^this

}  // namespace

ScoreCounts::ScoreCounts(std::int64_t max_score) {
  auto top = static_cast<std::uint64_t>(std::max<std::int64_t>(max_score, 1));
  int width = static_cast<int>(std::bit_width(top));
  // A maximum of 1,000,000,000 is 30 bits wide, so buckets span 2^14 scores and 61,036 of them are
  // made.
  bucket_bits_ = std::max(kMinBucketBits, width - kMostBucketBits);
  std::size_t buckets = static_cast<std::size_t>(top >> bucket_bits_) + 1;
  tree_.assign(buckets + 1, 0);
  fine_.resize(buckets);
}

std::size_t ScoreCounts::bucket_of(std::int64_t score) const {
  auto s = static_cast<std::uint64_t>(std::max<std::int64_t>(score, 0));
  return std::min<std::size_t>(static_cast<std::size_t>(s >> bucket_bits_), fine_.size() - 1);
}

void ScoreCounts::add(std::int64_t score, std::int64_t players) {
  std::size_t b = bucket_of(score);
  auto& scores = fine_[b];
  auto it = std::lower_bound(scores.begin(), scores.end(), score,
                             [](const auto& entry, std::int64_t s) { return entry.first < s; });
  if (it == scores.end() || it->first != score) it = scores.insert(it, {score, 0});
  it->second += players;
  if (it->second == 0) scores.erase(it);
  // i & (~i + 1) is the lowest set bit of i; adding it reaches the next node whose range covers
  // this bucket.
  for (std::size_t i = b + 1; i < tree_.size(); i += i & (~i + 1)) tree_[i] += players;
  total_ += players;
}

std::int64_t ScoreCounts::above(std::int64_t score) const {
  std::size_t b = bucket_of(score);
  std::int64_t up_to_bucket = 0;  // players in buckets 0..b
  for (std::size_t i = b + 1; i > 0; i -= i & (~i + 1)) up_to_bucket += tree_[i];
  std::int64_t in_bucket_above = 0;
  for (const auto& [s, n] : fine_[b])
    if (s > score) in_bucket_above += n;
  // With 2 players at 100, 1 at 200 and 1 at 300 in 256-wide buckets, above(100) is 4 - 3 + 1 = 2.
  return total_ - up_to_bucket + in_bucket_above;
}

void RankIndex::apply(const BoardRow& row) {
  Place& place = players_[row.code];
  if (place.best) all_.add(*place.best, -1);
  if (place.verified) verified_.add(*place.verified, -1);
  place = Place{row.best, row.verified};
  if (place.best) all_.add(*place.best, 1);
  if (place.verified) verified_.add(*place.verified, 1);
  // place refers into the map and dangles after this erase, so it must come last.
  if (!place.best && !place.verified) players_.erase(row.code);
}

void DayIndex::apply(std::int64_t code, std::optional<std::int64_t> score) {
  auto it = players_.find(code);
  if (it != players_.end()) {
    counts_.add(it->second, -1);
    if (!score) {
      players_.erase(it);
      return;
    }
    it->second = *score;
  } else {
    if (!score) return;
    players_.emplace(code, *score);
  }
  counts_.add(*score, 1);
}

}  // namespace ak::server
