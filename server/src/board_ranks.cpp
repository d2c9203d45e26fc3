/*
 * Answers rank and top-list questions from in-memory indexes fed by the store's changes. refresh
 * and refresh_days move the indexes forward from a saved horizon; the rank and top calls do not,
 * so a caller refreshes first. One mutex guards all the state, but it is released during the slow
 * reads, and change counters tell afterwards whether a result may still be kept.
 */
#include "board_ranks.hpp"

#include <algorithm>

namespace ak::server {

Result<void> BoardRanks::refresh() {
  std::lock_guard lock(mutex_);
  AK_TRY(changes, store_.board_changes(horizon_));
  for (const BoardRow& row : changes.rows) index_.apply(row);
  // Moved only after the rows are applied, so a failed read leaves the old horizon and the next
  // refresh asks for the same changes again.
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
  // If a refresh saw changes during the read, these rows are still returned but not kept, so the
  // next call reads again.
  if (changes_seen_ == seen) kept = rows;
  return rows;
}

Result<void> BoardRanks::refresh_days() {
  std::lock_guard lock(mutex_);
  AK_TRY(changes, store_.day_changes(day_horizon_));
  for (const DayRow& row : changes.rows) {
    auto it = days_.find(row.day);
    if (it == days_.end()) continue;  // read whole once asked for
    it->second.index.apply(row.code, row.score);
    it->second.top.reset();
  }
  day_horizon_ = changes.horizon;
  if (!changes.rows.empty()) ++day_changes_seen_;
  return {};
}

Result<BoardRanks::DayBoard*> BoardRanks::day_board(std::unique_lock<std::mutex>& lock, std::int64_t day) {
  auto it = days_.find(day);
  if (it == days_.end()) {
    // A day read whole takes a while (a second for a million players): the other boards are
    // answered meanwhile. What changed since the last refresh is read again once it is in.
    const std::int64_t from = day_horizon_;
    // From here other threads may refresh, load this same day or drop another, so nothing found in
    // days_ before this point can be relied on.
    lock.unlock();
    auto rows = store_.day_rows(day);
    lock.lock();
    if (!rows) return rows.error();
    // Another thread may have loaded the day meanwhile; its board is then used and the rows read
    // here are dropped.
    it = days_.find(day);
    if (it == days_.end()) {
      // Starts from the horizon saved before unlocking. A refresh_days run in between skips this
      // day, as it is not yet kept, but still moves day_horizon_ on, so starting from the newer
      // value would lose those changes.
      AK_TRY(since, store_.day_changes(from));
      // With eight days kept, a ninth pushes out the one whose `used` is lowest, the day asked for
      // longest ago.
      if (days_.size() >= kDaysKept) {
        auto oldest = std::min_element(days_.begin(), days_.end(), [](const auto& a, const auto& b) {
          return a.second.used < b.second.used;
        });
        days_.erase(oldest);
      }
      it = days_.emplace(day, DayBoard{DayIndex(max_score_), std::nullopt, 0}).first;
      for (const DayRow& row : *rows) it->second.index.apply(row.code, row.score);
      for (const DayRow& row : since.rows)
        if (row.day == day) it->second.index.apply(row.code, row.score);
      ++day_changes_seen_;
    }
  }
  it->second.used = ++use_clock_;
  // The pointer is good only while the caller holds the lock, since a later load may erase this
  // board.
  return &it->second;
}

Result<std::int64_t> BoardRanks::day_rank(std::int64_t day, std::int64_t score) {
  std::unique_lock lock(mutex_);
  AK_TRY(board, day_board(lock, day));
  return board->index.rank(score);
}

Result<std::int64_t> BoardRanks::day_players(std::int64_t day) {
  std::unique_lock lock(mutex_);
  AK_TRY(board, day_board(lock, day));
  return board->index.players();
}

Result<std::vector<RankedScore>> BoardRanks::day_top(std::int64_t day, const ReadTop& read) {
  std::uint64_t seen;
  {
    std::unique_lock lock(mutex_);
    AK_TRY(board, day_board(lock, day));
    if (board->top) return *board->top;
    seen = day_changes_seen_;
  }
  AK_TRY(rows, read());
  std::lock_guard lock(mutex_);
  // The day is looked up again because it may have been dropped during the read.
  if (auto it = days_.find(day); it != days_.end() && day_changes_seen_ == seen) it->second.top = rows;
  return rows;
}

}  // namespace ak::server
