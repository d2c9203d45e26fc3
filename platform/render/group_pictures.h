#pragma once
// Pictures of sprite groups, keyed by everything that shows in them, so a key that matches
// is the same picture. Kept as KeptCache keeps: a picture costs a drawing of all its parts.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "platform/render/kept_cache.h"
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

  explicit GroupPictures(size_t maxBytes = kDefaultMaxBytes) : pictures_(maxBytes, kNewPerFrame) {}

  // Null when no picture has this key; a found one counts as drawn now.
  const GroupPicture* Find(const Key& key) { return pictures_.Find(key); }
  // Whether this frame may still make a picture.
  bool CanMake() const { return pictures_.CanMake(); }
  // Keeps a newly made picture (counted against this frame's share); null when it is too
  // large to hold.
  const GroupPicture* Put(const Key& key, GroupPicture picture);
  // Ends a frame: drops pictures not drawn in the last `frames` calls.
  void Trim(int frames = 120) { pictures_.Trim(frames); }

  void SetMaxBytes(size_t bytes) { pictures_.SetMaxBytes(bytes); }
  size_t MaxBytes() const { return pictures_.MaxBytes(); }
  size_t Bytes() const { return pictures_.Bytes(); }
  size_t Count() const { return pictures_.Count(); }
  // Pictures made since the start, for telling a reused picture from a new one.
  int64_t Made() const { return pictures_.Made(); }

 private:
  struct KeyHash {
    size_t operator()(const Key& k) const;
  };

  KeptCache<Key, GroupPicture, KeyHash> pictures_;
};

}  // namespace ak
