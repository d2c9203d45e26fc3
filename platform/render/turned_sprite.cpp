/*
 * Cuts a picture into runs of visible pixels and draws them onto a surface. The constructor scans
 * each row, drops the clear pixels and stores the rest premultiplied, starting a new run where
 * full cover begins or ends. Draw picks the blend at compile time; DrawRuns clips each run, then
 * copies, blends or tints it. Covers reads the same runs.
 */
#include "platform/render/turned_sprite.h"

#include <SDL.h>

#include <algorithm>
#include <cstring>

namespace ak {

namespace {

// x * y / 255, rounded, for bytes.
inline uint32_t Mul255(uint32_t x, uint32_t y) {
  // Rounds without dividing: 200 * 128 gives t = 25728, and (25728 + 100) >> 8 is 100, for 100.39.
  uint32_t t = x * y + 128;
  return (t + (t >> 8)) >> 8;
}

// 0x80ff4000 becomes 0x80802000. No colour byte ends up above the alpha, which Over relies on.
inline uint32_t Premultiplied(uint32_t p) {
  uint32_t a = p >> 24;
  return (a << 24) | (Mul255((p >> 16) & 0xff, a) << 16) | (Mul255((p >> 8) & 0xff, a) << 8) |
         Mul255(p & 0xff, a);
}

// A premultiplied pixel over `d`: red and blue scaled in one multiply, green in another.
// Onto a picture of its own (kCompose) the alpha is composed too; a frame's is left be.
template <bool kCompose>
inline uint32_t Over(uint32_t d, uint32_t s) {
  uint32_t na = 255 - (s >> 24);
  uint32_t rb = (d & 0xff00ffu) * na + 0x800080u;
  rb = ((rb + ((rb >> 8) & 0xff00ffu)) >> 8) & 0xff00ffu;
  uint32_t g = (d & 0xff00u) * na + 0x8000u;
  g = ((g + (g >> 8)) >> 8) & 0xff00u;
  uint32_t a = kCompose ? ((s >> 24) + Mul255(d >> 24, na)) << 24 : d & 0xff000000u;
  // The sum cannot carry from one byte into the next: a premultiplied colour is at most its alpha,
  // and the scaled target at most 255 minus that alpha. Red 128 at alpha 128 over red 255 gives
  // 128 + 127 = 255.
  return a | ((s & 0xffffffu) + rb + g);
}

}  // namespace

TurnedSprite::TurnedSprite(const uint32_t* pixels, int width, int height, int pitch, bool premultiplied)
    : width_(width), height_(height) {
  rowRuns_.reserve(static_cast<size_t>(height) + 1);
  for (int y = 0; y < height; ++y) {
    // Taken before the row's runs are added, so a fully clear row gets the same index as the row
    // after it. The entry pushed after the loop gives the last row its end.
    rowRuns_.push_back(static_cast<uint32_t>(runs_.size()));
    const uint32_t* row = pixels + static_cast<ptrdiff_t>(y) * pitch;
    int x = 0;
    while (x < width) {
      uint32_t a = row[x] >> 24;
      if (a == 0) {
        ++x;
        continue;
      }
      bool opaque = a == 255;
      // Alphas 0, 255, 255, 128, 0 give an opaque run at 1 of length 2, then a blended run at 3 of
      // length 1.
      int end = x + 1;
      while (end < width && (row[end] >> 24) != 0 && ((row[end] >> 24) == 255) == opaque) ++end;
      runs_.push_back(Run{static_cast<uint16_t>(x), static_cast<uint16_t>(end - x), opaque,
                          static_cast<uint32_t>(pixels_.size())});
      for (int i = x; i < end; ++i)
        pixels_.push_back(opaque || premultiplied ? row[i] : Premultiplied(row[i]));
      x = end;
    }
  }
  rowRuns_.push_back(static_cast<uint32_t>(runs_.size()));
}

size_t TurnedSprite::Bytes() const {
  return pixels_.size() * sizeof(uint32_t) + runs_.size() * sizeof(Run) + rowRuns_.size() * sizeof(uint32_t);
}

bool TurnedSprite::Covers(const PixelRect& area) const {
  if (area.x < 0 || area.y < 0 || area.x + area.w > width_ || area.y + area.h > height_) return false;
  for (int r = area.y; r < area.y + area.h; ++r) {
    bool covered = false;
    // A single run has to span the area's width: neighbouring opaque pixels share a run, so two
    // runs can never cover a row between them.
    for (uint32_t i = rowRuns_[r]; i < rowRuns_[r + 1] && !covered; ++i) {
      const Run& run = runs_[i];
      covered = run.opaque && run.x <= area.x && run.x + run.length >= area.x + area.w;
    }
    if (!covered) return false;
  }
  return true;
}

void TurnedSprite::Prefetch(SDL_Surface* target, int dy, int x, int r, int left, int right) const {
  uint32_t first = rowRuns_[r], last = rowRuns_[r + 1];
  if (first == last) return;
  int from = std::max(x + runs_[first].x, left);
  int to = std::min(x + runs_[last - 1].x + runs_[last - 1].length, right);
  auto* row = static_cast<uint8_t*>(target->pixels) + static_cast<ptrdiff_t>(dy) * target->pitch;
  for (int px = from; px < to; px += 16) __builtin_prefetch(row + static_cast<ptrdiff_t>(px) * 4, 1);
  // Steps of 16 pixels (64 bytes) can miss the last cache line: from 15 to 33 they touch 15 and
  // 31, while pixel 32 starts another 64-byte line in an aligned row.
  if (from < to) __builtin_prefetch(row + static_cast<ptrdiff_t>(to - 1) * 4, 1);
}

void TurnedSprite::Draw(SDL_Surface* target, int x, int y, const PixelRect& clip, Color tint,
                        bool composeAlpha) const {
  if (composeAlpha) {
    DrawRuns<true>(target, x, y, clip, tint);
  } else {
    DrawRuns<false>(target, x, y, clip, tint);
  }
}

template <bool kCompose>
void TurnedSprite::DrawRuns(SDL_Surface* target, int x, int y, const PixelRect& clip, Color tint) const {
  const uint32_t ta = Color::To8(tint.a);
  if (ta == 0) return;
  // Tinting a premultiplied pixel scales its colour by colour times alpha.
  const uint32_t mr = Mul255(Color::To8(tint.r), ta), mg = Mul255(Color::To8(tint.g), ta),
                 mb = Mul255(Color::To8(tint.b), ta);
  const bool plain = ta == 255 && mr == 255 && mg == 255 && mb == 255;
  // The clip must lie within the target, as the surface's own size is not looked at here.
  int top = std::max(y, clip.y), bottom = std::min(y + height_, clip.y + clip.h);
  int left = clip.x, right = clip.x + clip.w;
  if (x >= right || x + width_ <= left) return;
  // Rows are a page or more apart, out of the hardware prefetcher's reach, and the first
  // touch of each row is what drawing waits on: ask for them all at once.
  for (int dy = top; dy < bottom; ++dy) Prefetch(target, dy, x, dy - y, left, right);
  for (int dy = top; dy < bottom; ++dy) {
    auto* out = reinterpret_cast<uint32_t*>(static_cast<uint8_t*>(target->pixels) +
                                            static_cast<ptrdiff_t>(dy) * target->pitch);
    int r = dy - y;
    for (uint32_t i = rowRuns_[r]; i < rowRuns_[r + 1]; ++i) {
      const Run& run = runs_[i];
      int from = std::max(x + run.x, left), to = std::min(x + run.x + run.length, right);
      if (from >= to) continue;
      // Passes over what the clip cuts off on the left: with x = -5, run.x = 2 and left = 0, from
      // is 0 and 3 pixels are skipped.
      const uint32_t* src = pixels_.data() + run.first + (from - x - run.x);
      if (plain && run.opaque) {
        std::memcpy(out + from, src, static_cast<size_t>(to - from) * sizeof(uint32_t));
      } else if (plain) {
        for (int dx = from; dx < to; ++dx) out[dx] = Over<kCompose>(out[dx], *src++);
      } else {
        // Opaque runs come here too when tinted, since the tint's alpha can make them see-through.
        for (int dx = from; dx < to; ++dx) {
          uint32_t s = *src++;
          uint32_t t = (Mul255(s >> 24, ta) << 24) | (Mul255((s >> 16) & 0xff, mr) << 16) |
                       (Mul255((s >> 8) & 0xff, mg) << 8) | Mul255(s & 0xff, mb);
          out[dx] = Over<kCompose>(out[dx], t);
        }
      }
    }
  }
}

}  // namespace ak
