#pragma once
// Pictures of sprite groups, keyed by everything that shows in them, so a key that matches
// is the same picture. The least recently drawn go first when the memory bound is reached,
// and pictures not drawn for a while go anyway; a frame makes only so many new ones, as a
// picture costs a drawing of all its parts.
#include <cstddef>
#include <cstdint>
#include <list>
#include <unordered_map>
#include <vector>

#include "platform/render/rotation_cache.h"

namespace ak {

struct GroupPicture {
  TurnedPtr picture;
  int x = 0, y = 0;  // its top left from the group's own pixel
};

class GroupPictures {
 public:
  static constexpr size_t kDefaultMaxBytes = size_t{48} << 20;
  static constexpr int kNewPerFrame = 8;

  struct Key {
    std::vector<uint32_t> words;
    bool operator==(const Key&) const = default;
  };

  explicit GroupPictures(size_t maxBytes = kDefaultMaxBytes) : maxBytes_(maxBytes) {}

  // Null when no picture has this key; a found one counts as drawn now.
  const GroupPicture* Find(const Key& key);
  // Whether this frame may still make a picture.
  bool CanMake() const { return madeThisFrame_ < kNewPerFrame; }
  // Keeps a newly made picture (counted against this frame's share); null when it is too
  // large to hold.
  const GroupPicture* Put(const Key& key, GroupPicture picture);
  // Ends a frame: drops pictures not drawn in the last `frames` calls.
  void Trim(int frames = 120);

  void SetMaxBytes(size_t bytes);
  size_t MaxBytes() const { return maxBytes_; }
  size_t Bytes() const { return bytes_; }
  size_t Count() const { return entries_.size(); }
  // Pictures made since the start, for telling a reused picture from a new one.
  int64_t Made() const { return made_; }

 private:
  struct KeyHash {
    size_t operator()(const Key& k) const;
  };
  struct Entry {
    Key key;
    GroupPicture picture;
    int64_t lastUse;
  };
  void DropOldest();
  void Evict(size_t needed);

  size_t maxBytes_;
  size_t bytes_ = 0;
  int64_t tick_ = 0;
  int64_t made_ = 0;
  int madeThisFrame_ = 0;
  std::list<Entry> entries_;  // most recently drawn first
  std::unordered_map<Key, std::list<Entry>::iterator, KeyHash> index_;
};

}  // namespace ak
