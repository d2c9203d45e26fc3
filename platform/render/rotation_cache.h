#pragma once
// Turned copies of textures for the software renderer, whose rotating copy works pixel by
// pixel each draw and costs several times an unscaled plain copy. A copy is made once per
// (texture, part shown, pixel size, angle step, mirror) with SDL's own rotation and then
// drawn as runs of pixels (TurnedSprite). Angles are taken in steps fine enough that a
// corner moves under half a pixel; the least recently drawn copies go first when the memory
// bound is reached. Making a copy costs several direct rotations, so a frame makes only so
// many and draws the rest directly: a scene's first frame, or sprites that change size
// every frame, cost little more than without the cache.
#include <cstddef>
#include <cstdint>
#include <list>
#include <memory>
#include <unordered_map>

#include "platform/render/texture.h"
#include "platform/render/turned_sprite.h"

struct SDL_Renderer;

namespace ak {

using TurnedPtr = std::shared_ptr<const TurnedSprite>;

class RotationCache {
 public:
  static constexpr size_t kDefaultMaxBytes = size_t{32} << 20;
  static constexpr int kNewPerFrame = 32;

  explicit RotationCache(SDL_Renderer* renderer, size_t maxBytes = kDefaultMaxBytes)
      : renderer_(renderer), maxBytes_(maxBytes) {}

  // `src` (a part of `source`) drawn at width x height pixels, flipped, then turned `degrees`
  // clockwise on screen about its centre; the copy's centre is the sprite's. Null when such
  // a sprite is too large to hold, or this frame has made its share of new copies (draw it
  // with the plain rotating copy instead).
  TurnedPtr Get(const Texture& source, const PixelRect& src, int width, int height, double degrees,
                bool flipX, bool flipY);

  // Angle steps over a full turn for a sprite of this size; 0 when it is too large to hold.
  static int Steps(int width, int height);
  // Ends a frame: drops copies not drawn in the last `frames` calls.
  void Trim(int frames = 120);

  void SetMaxBytes(size_t bytes);
  size_t MaxBytes() const { return maxBytes_; }
  // Memory the copies hold.
  size_t Bytes() const { return bytes_; }
  size_t Count() const { return entries_.size(); }

 private:
  struct Key {
    uint64_t texture;
    int sx, sy, sw, sh;
    int width, height;
    int step;
    bool mirrored;
    bool operator==(const Key&) const = default;
  };
  struct KeyHash {
    size_t operator()(const Key& k) const;
  };
  struct Entry {
    Key key;
    TurnedPtr copy;
    int64_t lastUse;
  };

  // A copy of w x h pixels with the sprite turned `degrees` about its centre.
  TurnedPtr Make(const Texture& source, const PixelRect& src, int width, int height, double degrees,
                 bool mirrored, int w, int h);
  void DropOldest();
  void Evict(size_t needed);

  SDL_Renderer* renderer_;
  size_t maxBytes_;
  size_t bytes_ = 0;
  int64_t tick_ = 0;
  int madeThisFrame_ = 0;
  std::list<Entry> entries_;  // most recently drawn first
  std::unordered_map<Key, std::list<Entry>::iterator, KeyHash> index_;
};

}  // namespace ak
