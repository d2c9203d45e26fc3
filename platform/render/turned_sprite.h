#pragma once
// A turned sprite held as runs of pixels per row, so drawing skips the transparent corners a
// turned box leaves (about a third of its bounding box) and copies opaque runs whole
// instead of blending them pixel by pixel.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "platform/render/color.h"

struct SDL_Surface;

namespace ak {

// A rectangle of a surface's pixels.
struct PixelRect {
  int x = 0, y = 0, w = 0, h = 0;
};

class TurnedSprite {
 public:
  // From `width` x `height` pixels of 0xAARRGGBB, rows `pitch` pixels apart; `premultiplied`
  // when their colour is already scaled by their alpha (a picture drawn by blending onto
  // a clear one is).
  TurnedSprite(const uint32_t* pixels, int width, int height, int pitch, bool premultiplied = false);

  int Width() const { return width_; }
  int Height() const { return height_; }
  size_t Bytes() const;

  // Blends onto a 32-bit xRGB surface with its top left at (x, y), inside `clip`, tinted as
  // SDL tints a texture (colour and alpha scale the sprite's own). With `composeAlpha` the
  // target is a premultiplied ARGB picture whose alpha is composed as well.
  void Draw(SDL_Surface* target, int x, int y, const PixelRect& clip, Color tint,
            bool composeAlpha = false) const;
  // Whether opaque pixels fill all of `area` (in the sprite's own pixels).
  bool Covers(const PixelRect& area) const;

 private:
  struct Run {
    uint16_t x, length;
    bool opaque;
    uint32_t first;  // index of its first pixel in pixels_
  };
  template <bool kCompose>
  void DrawRuns(SDL_Surface* target, int x, int y, const PixelRect& clip, Color tint) const;
  void Prefetch(SDL_Surface* target, int dy, int x, int r, int left, int right) const;

  int width_, height_;
  std::vector<uint32_t> rowRuns_;  // runs of row r are runs_[rowRuns_[r] .. rowRuns_[r + 1])
  std::vector<Run> runs_;
  std::vector<uint32_t> pixels_;
};

}  // namespace ak
