#include "platform/render/rotation_cache.h"

#include <SDL.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <numbers>
#include <vector>

#include "platform/render/target_scope.h"

namespace ak {

namespace {

// Past this many steps a sprite is large (a radius of about 160 pixels): a full set of its
// copies would outweigh the memory bound, and it is drawn rarely enough to rotate directly.
constexpr int kMaxSteps = 1024;

// The source is copied as it is: the tint and blending of each draw apply to the copy.
class PlainSource {
 public:
  explicit PlainSource(SDL_Texture* t) : t_(t) {
    SDL_GetTextureBlendMode(t, &blend_);
    SDL_GetTextureColorMod(t, &mod_[0], &mod_[1], &mod_[2]);
    SDL_GetTextureAlphaMod(t, &mod_[3]);
    SDL_SetTextureBlendMode(t, SDL_BLENDMODE_NONE);
    SDL_SetTextureColorMod(t, 255, 255, 255);
    SDL_SetTextureAlphaMod(t, 255);
  }
  ~PlainSource() {
    SDL_SetTextureBlendMode(t_, blend_);
    SDL_SetTextureColorMod(t_, mod_[0], mod_[1], mod_[2]);
    SDL_SetTextureAlphaMod(t_, mod_[3]);
  }
  PlainSource(const PlainSource&) = delete;
  PlainSource& operator=(const PlainSource&) = delete;

 private:
  SDL_Texture* t_;
  SDL_BlendMode blend_ = SDL_BLENDMODE_BLEND;
  Uint8 mod_[4] = {};
};

// Whole pixels around a turned side pair, with the sprite's own parity so it sits centred.
int CopySide(int side, double along, double across) {
  int n = static_cast<int>(std::ceil(along + across)) + 2;
  return (n - side) % 2 == 0 ? n : n + 1;
}

}  // namespace

size_t RotationCache::KeyHash::operator()(const Key& k) const {
  size_t h = std::hash<uint64_t>{}(k.texture);
  for (int v : {k.sx, k.sy, k.sw, k.sh, k.width, k.height, k.step, k.mirrored ? 1 : 0})
    h = h * 1000003u ^ std::hash<int>{}(v);
  return h;
}

int RotationCache::Steps(int width, int height) {
  if (width <= 0 || height <= 0) return 0;
  // The nearest step is at most half a step off, which moves a corner r * pi / n pixels;
  // keep that under half a pixel, in whole quarter turns so right angles stay exact.
  double radius = 0.5 * std::hypot(width, height);
  int n = 4 * static_cast<int>(std::ceil(2 * std::numbers::pi * radius / 4));
  return n > kMaxSteps ? 0 : std::max(n, 4);
}

TurnedPtr RotationCache::Get(const Texture& source, const PixelRect& src, int width, int height,
                             double degrees, bool flipX, bool flipY) {
  if (src.w <= 0 || src.h <= 0) return nullptr;
  // Both flips are a half turn, and a vertical flip is a horizontal one and a half turn, so
  // one mirror covers all four.
  bool mirrored = flipX != flipY;
  double turn = std::fmod(degrees + (flipY ? 180.0 : 0.0), 360.0);
  if (turn < 0) turn += 360.0;
  int n = Steps(width, height);
  // A sprite too large for a copy at every angle still has one for each quarter turn.
  if (n == 0 && std::fabs(turn - 90.0 * std::round(turn / 90.0)) < 1e-3) n = 4;
  if (n == 0) return nullptr;
  int step = static_cast<int>(std::lround(turn * n / 360.0)) % n;
  Key key{source.Id(), src.x, src.y, src.w, src.h, width, height, step, mirrored};
  if (const TurnedPtr* kept = copies_.Find(key)) return *kept;
  if (!copies_.CanMake()) return nullptr;
  double q = step * 360.0 / n;
  double rad = q * std::numbers::pi / 180.0;
  double cs = std::fabs(std::cos(rad)), sn = std::fabs(std::sin(rad));
  int w = CopySide(width, width * cs, height * sn);
  int h = CopySide(height, width * sn, height * cs);
  // The copy holds about its bounding box's pixels at most.
  if (static_cast<size_t>(w) * static_cast<size_t>(h) * 4 > copies_.MaxBytes()) return nullptr;
  TurnedPtr copy = Make(source, src, width, height, q, mirrored, w, h);
  if (!copy) return nullptr;
  const size_t bytes = copy->Bytes();
  return copies_.Put(key, copy, bytes) ? copy : nullptr;
}

TurnedPtr RotationCache::Make(const Texture& source, const PixelRect& src, int width, int height,
                              double degrees, bool mirrored, int w, int h) {
  SDL_Texture* raw = SDL_CreateTexture(renderer_, SDL_PIXELFORMAT_ARGB8888, SDL_TEXTUREACCESS_TARGET, w, h);
  if (!raw) return nullptr;
  Texture canvas(raw, w, h);
  TargetScope restore(renderer_);
  if (SDL_SetRenderTarget(renderer_, raw) != 0) return nullptr;
  SDL_SetRenderDrawColor(renderer_, 0, 0, 0, 0);
  SDL_SetRenderDrawBlendMode(renderer_, SDL_BLENDMODE_NONE);
  SDL_RenderClear(renderer_);
  PlainSource plain(source.Get());
  SDL_Rect from{src.x, src.y, src.w, src.h};
  SDL_Rect to{(w - width) / 2, (h - height) / 2, width, height};
  if (SDL_RenderCopyEx(renderer_, source.Get(), &from, &to, degrees, nullptr,
                       mirrored ? SDL_FLIP_HORIZONTAL : SDL_FLIP_NONE) != 0) {
    return nullptr;
  }
  std::vector<uint32_t> pixels(static_cast<size_t>(w) * static_cast<size_t>(h));
  if (SDL_RenderReadPixels(renderer_, nullptr, SDL_PIXELFORMAT_ARGB8888, pixels.data(), w * 4) != 0) {
    return nullptr;
  }
  return std::make_shared<const TurnedSprite>(pixels.data(), w, h, w);
}

}  // namespace ak
