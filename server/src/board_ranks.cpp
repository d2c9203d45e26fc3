#include "board_ranks.hpp"

namespace ak::server {

Result<void> BoardRanks::refresh() {
  std::lock_guard lock(mutex_);
  AK_TRY(changes, store_.board_changes(horizon_));
  for (const BoardRow& row : changes.rows) index_.apply(row);
  horizon_ = changes.horizon;
  if (!changes.rows.empty()) {
    ++changes_seen_;
    top_[0].reset();
    top_[1].reset();
  }
  return {};
}

std::int64_t BoardRanks::rank(std::int64_t score, bool verified) {
  std::lock_guard lock(mutex_);
  return verified ? index_.verified_rank(score) : index_.rank(score);
}

Result<std::vector<RankedScore>> BoardRanks::top(bool verified, const ReadTop& read) {
  auto& kept = top_[verified ? 1 : 0];
  std::uint64_t seen;
  {
    std::lock_guard lock(mutex_);
    if (kept) return *kept;
    seen = changes_seen_;
  }
  // Read outside the lock; kept only if no change was seen meanwhile.
  AK_TRY(rows, read());
  std::lock_guard lock(mutex_);
  if (changes_seen_ == seen) kept = rows;
  return rows;
}

}  // namespace ak::server
