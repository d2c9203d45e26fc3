#pragma once
// What the software renderer keeps from frame to frame because making it costs more than
// drawing it (turned copies, figures' pictures): found by key, the least recently drawn
// dropped first past a memory bound, anything not drawn for a while dropped anyway, and
// only so many made in one frame.
#include <cstddef>
#include <cstdint>
#include <list>
#include <unordered_map>
#include <utility>

namespace ak {

template <class Key, class Value, class Hash>
class KeptCache {
 public:
  KeptCache(size_t maxBytes, int newPerFrame) : maxBytes_(maxBytes), newPerFrame_(newPerFrame) {}

  // Null when nothing has this key; a found one counts as drawn now.
  const Value* Find(const Key& key) {
    auto it = index_.find(key);
    if (it == index_.end()) return nullptr;
    entries_.splice(entries_.begin(), entries_, it->second);
    it->second->lastUse = tick_;
    return &it->second->value;
  }
  // Whether this frame may still make one.
  bool CanMake() const { return madeThisFrame_ < newPerFrame_; }
  // Counts one made against this frame's share, kept or not.
  void CountMade() {
    ++madeThisFrame_;
    ++made_;
  }
  // Keeps a newly made value of `bytes` in place of any under its key (counted as made);
  // null when it is larger than the whole bound.
  const Value* Put(const Key& key, Value value, size_t bytes) {
    CountMade();
    if (bytes > maxBytes_) return nullptr;
    if (auto it = index_.find(key); it != index_.end()) {
      bytes_ -= it->second->bytes;
      entries_.erase(it->second);
      index_.erase(it);
    }
    Evict(bytes);
    entries_.push_front(Entry{key, std::move(value), bytes, tick_});
    index_.emplace(key, entries_.begin());
    bytes_ += bytes;
    return &entries_.front().value;
  }
  // Ends a frame: drops what was not drawn in the last `frames` calls.
  void Trim(int frames) {
    ++tick_;
    madeThisFrame_ = 0;
    while (!entries_.empty() && entries_.back().lastUse < tick_ - frames) DropOldest();
  }

  void SetMaxBytes(size_t bytes) {
    maxBytes_ = bytes;
    Evict(0);
  }
  size_t MaxBytes() const { return maxBytes_; }
  size_t Bytes() const { return bytes_; }
  size_t Count() const { return entries_.size(); }
  int64_t Made() const { return made_; }

 private:
  struct Entry {
    Key key;
    Value value;
    size_t bytes;
    int64_t lastUse;
  };
  void Evict(size_t needed) {
    while (!entries_.empty() && bytes_ + needed > maxBytes_) DropOldest();
  }
  void DropOldest() {
    bytes_ -= entries_.back().bytes;
    index_.erase(entries_.back().key);
    entries_.pop_back();
  }

  size_t maxBytes_;
  int newPerFrame_;
  size_t bytes_ = 0;
  int64_t tick_ = 0;
  int64_t made_ = 0;
  int madeThisFrame_ = 0;
  std::list<Entry> entries_;  // most recently drawn first
  std::unordered_map<Key, typename std::list<Entry>::iterator, Hash> index_;
};

}  // namespace ak
