/*
 * Keeps replays in a map for lookup by run id and in a list for the order of use, each entry
 * holding its place in the list. A find moves its entry to the front, and a put drops entries from
 * the back until the new one fits. One mutex guards the map, the list and the byte count, which
 * must change together.
 */
#include "replay_cache.hpp"

#include <openssl/evp.h>
#include <array>

namespace ak::server {

std::string replay_etag(std::string_view bytes) {
  std::array<unsigned char, EVP_MAX_MD_SIZE> digest{};
  unsigned int len = 0;
  if (EVP_Digest(bytes.data(), bytes.size(), digest.data(), &len, EVP_sha256(), nullptr) != 1) len = 0;
  static const char* const kHex = "0123456789abcdef";
  // Half the digest names the bytes well enough and keeps the header short.
  std::string tag = "\"";
  // SHA-256 gives 32 bytes, so 16 are written as 32 hex digits, 34 characters with the quotes.
  for (unsigned int i = 0; i < len / 2; ++i) {
    tag.push_back(kHex[digest[i] >> 4]);
    tag.push_back(kHex[digest[i] & 15]);
  }
  tag.push_back('"');
  return tag;
}

ReplayCache::ReplayCache(std::size_t max_bytes, Clock::duration max_age)
    : max_bytes_(max_bytes), max_age_(max_age) {}

std::shared_ptr<const CachedReplay> ReplayCache::find(std::string_view run_id, Clock::time_point now) {
  std::lock_guard lock(mutex_);
  auto it = entries_.find(std::string(run_id));
  if (it == entries_.end()) return nullptr;
  // The age runs from the put; a find does not renew it, so a popular replay expires too.
  if (now - it->second.kept > max_age_) {
    drop(it);
    return nullptr;
  }
  order_.splice(order_.begin(), order_, it->second.order);
  return it->second.replay;
}

std::shared_ptr<const CachedReplay> ReplayCache::put(WatchableRun run, Clock::time_point now) {
  auto made = std::make_shared<CachedReplay>();
  made->etag = replay_etag(run.bytes);
  made->run = std::move(run);
  std::shared_ptr<const CachedReplay> replay = made;
  const std::size_t size = replay->run.bytes.size();
  if (size > max_bytes_) return replay;
  std::lock_guard lock(mutex_);
  // The old copy goes first, or its bytes would be counted twice.
  if (auto it = entries_.find(replay->run.run_id); it != entries_.end()) drop(it);
  while (bytes_ + size > max_bytes_ && !order_.empty()) drop(entries_.find(order_.back()));
  order_.push_front(replay->run.run_id);
  entries_.emplace(replay->run.run_id, Entry{replay, now, order_.begin()});
  bytes_ += size;
  return replay;
}

// Call with mutex_ held. The entry is erased last because the size and the list position are read
// from it.
void ReplayCache::drop(std::unordered_map<std::string, Entry>::iterator it) {
  bytes_ -= it->second.replay->run.bytes.size();
  order_.erase(it->second.order);
  entries_.erase(it);
}

std::size_t ReplayCache::bytes() const {
  std::lock_guard lock(mutex_);
  return bytes_;
}

std::size_t ReplayCache::size() const {
  std::lock_guard lock(mutex_);
  return entries_.size();
}

}  // namespace ak::server
