#include "platform/render/sprite_drawing.h"

#include <SDL.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <memory>
#include <vector>

#include "platform/core/object.h"
#include "platform/render/painter.h"
#include "platform/render/sprite_renderer.h"
#include "platform/render/world_matrix.h"

namespace ak {

namespace {

Box SpriteBox(const SpriteRenderer& s) {
  Vec2 size = s.Size();
  return {-s.Pivot().x * size.x, -s.Pivot().y * size.y, size.x, size.y};
}

Color SpriteColor(const SpriteRenderer& s) {
  Color color = s.GetColor();
  if (s.SharedMaterial()) color = color * s.SharedMaterial()->Tint();
  return color;
}

// Maps are keyed to a 1/1024 of a pixel per unit and places to an eighth of a pixel: what
// differs less than that draws the same.
uint32_t Fine(float v) {
  return static_cast<uint32_t>(static_cast<int32_t>(std::lround(v * 1024)));
}
uint32_t Eighths(float v) {
  return static_cast<uint32_t>(static_cast<int32_t>(std::lround(v * 8)));
}

// Past this a group is drawn by its parts: its picture would cost more than it saves.
constexpr int kMaxSide = 2048;

}  // namespace

void DrawSprite(Painter& painter, const SpriteRenderer& s, const Affine2& m) {
  Box box = SpriteBox(s);
  TexturePtr t = painter.SpriteFor(s.DrawnTexture(), m, box);
  if (t) painter.Draw(*t, m, box, SpriteColor(s), s.FlipX(), s.FlipY());
}

bool GroupDrawer::Draw(const SceneObject& object, const FrameSprites::Member* members, size_t count,
                       const Affine2& toWindow) {
  if (!painter_.Canvas() || !painter_.Rotations() || SDL_GetRenderTarget(painter_.Renderer())) return false;
  Affine2 m = toWindow * LocalToWorldMatrix(object);
  // One picture holds one look: a group turned on screen would need one per angle.
  float scale = std::max(std::fabs(m.a), std::fabs(m.d));
  if (scale <= 0 || std::fabs(m.b) > 1e-4f * scale || std::fabs(m.c) > 1e-4f * scale) return false;
  Affine2 onScreen{m.a, 0, 0, m.d, 0, 0};

  std::vector<uint32_t>& k = key_.words;
  k.clear();
  k.push_back(static_cast<uint32_t>(count));
  for (size_t i = 0; i < count; ++i) {
    const SpriteRenderer& s = *members[i].sprite;
    Affine2 p = onScreen * members[i].toGroup;
    auto texture = static_cast<uint64_t>(s.DrawnTextureHash());
    Color c = SpriteColor(s);
    uint32_t rgba = (uint32_t{Color::To8(c.r)} << 24) | (uint32_t{Color::To8(c.g)} << 16) |
                    (uint32_t{Color::To8(c.b)} << 8) | Color::To8(c.a);
    k.insert(k.end(),
             {static_cast<uint32_t>(texture), static_cast<uint32_t>(texture >> 32), Fine(p.a), Fine(p.b),
              Fine(p.c), Fine(p.d), Eighths(p.tx), Eighths(p.ty), std::bit_cast<uint32_t>(s.Size().x),
              std::bit_cast<uint32_t>(s.Size().y), std::bit_cast<uint32_t>(s.Pivot().x),
              std::bit_cast<uint32_t>(s.Pivot().y), rgba, (s.FlipX() ? 1u : 0u) | (s.FlipY() ? 2u : 0u)});
  }
  const GroupPicture* picture = pictures_.Find(key_);
  if (!picture) {
    if (!pictures_.CanMake()) return false;
    picture = Make(members, count, onScreen);
    if (!picture) return false;
  }
  // The group lands on a whole pixel: its parts keep their places to each other.
  int x = static_cast<int>(std::lround(m.tx)) + picture->x;
  int y = static_cast<int>(std::lround(m.ty)) + picture->y;
  return painter_.DrawOnCanvas(picture->picture, x, y);
}

const GroupPicture* GroupDrawer::Make(const FrameSprites::Member* members, size_t count,
                                      const Affine2& onScreen) {
  float minX = 1e30f, minY = 1e30f, maxX = -1e30f, maxY = -1e30f;
  for (size_t i = 0; i < count; ++i) {
    Affine2 p = onScreen * members[i].toGroup;
    Box b = SpriteBox(*members[i].sprite);
    for (Vec2 corner :
         {Vec2{b.x, b.y}, Vec2{b.x + b.w, b.y}, Vec2{b.x, b.y + b.h}, Vec2{b.x + b.w, b.y + b.h}}) {
      Vec2 q = p.Apply(corner);
      minX = std::min(minX, q.x), maxX = std::max(maxX, q.x);
      minY = std::min(minY, q.y), maxY = std::max(maxY, q.y);
    }
  }
  if (!(maxX - minX < kMaxSide && maxY - minY < kMaxSide)) return nullptr;
  // A pixel of margin each side for the edges' smoothing.
  int x0 = static_cast<int>(std::floor(minX)) - 1, y0 = static_cast<int>(std::floor(minY)) - 1;
  int w = static_cast<int>(std::ceil(maxX)) + 1 - x0, h = static_cast<int>(std::ceil(maxY)) + 1 - y0;
  if (static_cast<size_t>(w) * static_cast<size_t>(h) * 4 > pictures_.MaxBytes()) return nullptr;

  // Each part is composed from the very copy the frame would draw it with, so the picture
  // matches its parts to the rounding of the blend.
  std::vector<uint32_t> pixels(static_cast<size_t>(w) * static_cast<size_t>(h), 0);
  std::unique_ptr<SDL_Surface, void (*)(SDL_Surface*)> into(
      SDL_CreateRGBSurfaceWithFormatFrom(pixels.data(), w, h, 32, w * 4, SDL_PIXELFORMAT_ARGB8888),
      SDL_FreeSurface);
  if (!into) return nullptr;
  Affine2 shift = Affine2::Translate({static_cast<float>(-x0), static_cast<float>(-y0)});
  for (size_t i = 0; i < count; ++i) {
    const SpriteRenderer& s = *members[i].sprite;
    Affine2 m = shift * onScreen * members[i].toGroup;
    Box box = SpriteBox(s);
    TexturePtr t = painter_.SpriteFor(s.DrawnTexture(), m, box);
    // A part not rasterised yet: no picture is kept without it.
    if (!t) return nullptr;
    int x = 0, y = 0;
    TurnedPtr copy = painter_.CopyFor(*t, m, box, s.FlipX(), s.FlipY(), x, y);
    if (!copy) return nullptr;
    copy->Draw(into.get(), x, y, {0, 0, w, h}, SpriteColor(s), true);
  }
  auto picture = std::make_shared<const TurnedSprite>(pixels.data(), w, h, w, true);
  return pictures_.Put(key_, GroupPicture{std::move(picture), x0, y0});
}

}  // namespace ak
