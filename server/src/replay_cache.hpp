// The replays of verified runs as watchers fetch them, kept in memory up to a byte bound:
// a verified replay never changes, so the best runs of the day are read from the store once
// and then answered from here on the I/O threads. The least recently asked go first.
#pragma once

#include <chrono>
#include <cstddef>
#include <list>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <unordered_map>

#include "store.hpp"

namespace ak::server {

struct CachedReplay {
  WatchableRun run;
  std::string etag;  // quoted, as the header carries it
};

class ReplayCache {
 public:
  using Clock = std::chrono::steady_clock;
  // `max_bytes` of replays at most (0: nothing is kept); an entry is read again after
  // `max_age` so a player banned since is no longer shown for long.
  ReplayCache(std::size_t max_bytes, Clock::duration max_age);

  std::shared_ptr<const CachedReplay> find(std::string_view run_id, Clock::time_point now = Clock::now());
  // Keeps the run (one larger than the whole bound is not kept) and answers what to serve.
  std::shared_ptr<const CachedReplay> put(WatchableRun run, Clock::time_point now = Clock::now());

  std::size_t bytes() const;
  std::size_t size() const;

 private:
  struct Entry {
    std::shared_ptr<const CachedReplay> replay;
    Clock::time_point kept;
    std::list<std::string>::iterator order;
  };
  void drop(std::unordered_map<std::string, Entry>::iterator it);

  const std::size_t max_bytes_;
  const Clock::duration max_age_;
  mutable std::mutex mutex_;
  std::unordered_map<std::string, Entry> entries_;
  std::list<std::string> order_;  // most recently asked first
  std::size_t bytes_ = 0;
};

// The ETag of a replay's bytes: a digest, so two servers sharing a store agree on it.
std::string replay_etag(std::string_view bytes);

}  // namespace ak::server
