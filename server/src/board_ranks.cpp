#include "board_ranks.hpp"

namespace ak::server {

Result<void> BoardRanks::refresh() {
  std::lock_guard lock(mutex_);
  return refresh_locked();
}

Result<void> BoardRanks::refresh_locked() {
  AK_TRY(changes, store_.board_changes(horizon_));
  for (const BoardRow& row : changes.rows) index_.apply(row);
  horizon_ = changes.horizon;
  return {};
}

Result<std::int64_t> BoardRanks::rank(std::int64_t score, bool verified) {
  std::lock_guard lock(mutex_);
  AK_TRY_VOID(refresh_locked());
  return verified ? index_.verified_rank(score) : index_.rank(score);
}

}  // namespace ak::server
