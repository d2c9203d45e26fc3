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
#include <memory>

#include "platform/render/kept_cache.h"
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
      : renderer_(renderer), copies_(maxBytes, kNewPerFrame) {}

  // `src` (a part of `source`) drawn at width x height pixels, flipped, then turned `degrees`
  // clockwise on screen about its centre; the copy's centre is the sprite's. Null when such
  // a sprite is too large to hold, or this frame has made its share of new copies (draw it
  // with the plain rotating copy instead).
  TurnedPtr Get(const Texture& source, const PixelRect& src, int width, int height, double degrees,
                bool flipX, bool flipY);

  // Angle steps over a full turn for a sprite of this size; 0 when it is too large to hold.
  static int Steps(int width, int height);
  // Ends a frame: drops copies not drawn in the last `frames` calls.
  void Trim(int frames = 120) { copies_.Trim(frames); }

  void SetMaxBytes(size_t bytes) { copies_.SetMaxBytes(bytes); }
  size_t MaxBytes() const { return copies_.MaxBytes(); }
  // Memory the copies hold.
  size_t Bytes() const { return copies_.Bytes(); }
  size_t Count() const { return copies_.Count(); }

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
  // A copy of w x h pixels with the sprite turned `degrees` about its centre.
  TurnedPtr Make(const Texture& source, const PixelRect& src, int width, int height, double degrees,
                 bool mirrored, int w, int h);

  SDL_Renderer* renderer_;
  KeptCache<Key, TurnedPtr, KeyHash> copies_;
};

}  // namespace ak
