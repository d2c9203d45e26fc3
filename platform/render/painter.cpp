#include "platform/render/painter.h"

#include <SDL.h>

#include <algorithm>
#include <cmath>
#include <numbers>

#include "platform/render/rotation_cache.h"

namespace ak {

namespace {

struct Placed {
  SDL_FRect dst;
  double angle;  // degrees clockwise on screen, as SDL takes it
  bool mirrored;
};

// SDL draws boxes rotated about their centre; recover that from the box's corners.
Placed Place(const Affine2& m, Box b) {
  Vec2 p0 = m.Apply({b.x, b.y});
  Vec2 u = m.ApplyVector({b.w, 0});
  Vec2 v = m.ApplyVector({0, b.h});
  float w = u.Length(), h = v.Length();
  Vec2 c = p0 + (u + v) * 0.5f;
  // Window y points down, so an unmirrored box has its height vector turned -90 degrees from u.
  bool mirrored = u.x * v.y - u.y * v.x > 0;
  double angle = std::atan2(u.y, u.x) * 180.0 / std::numbers::pi;
  return {{c.x - w / 2, c.y - h / 2, w, h}, angle, mirrored};
}

}  // namespace

Painter::Painter(SDL_Renderer* renderer, TextureCache& textures) : renderer_(renderer), textures_(textures) {
  SDL_RendererInfo info;
  if (renderer && SDL_GetRendererInfo(renderer, &info) == 0 && (info.flags & SDL_RENDERER_SOFTWARE) &&
      (info.flags & SDL_RENDERER_TARGETTEXTURE)) {
    rotations_ = std::make_unique<RotationCache>(renderer);
  }
}

Painter::~Painter() = default;

void Painter::SetCanvas(SDL_Surface* canvas) {
  const SDL_PixelFormat* f = canvas ? canvas->format : nullptr;
  bool xrgb = f && f->BytesPerPixel == 4 && f->Rmask == 0xff0000 && f->Gmask == 0xff00 && f->Bmask == 0xff;
  canvas_ = xrgb && !SDL_MUSTLOCK(canvas) ? canvas : nullptr;
}

TexturePtr Painter::SpriteFor(std::string_view path, const Affine2& toWindow, Box local) {
  float w = toWindow.ApplyVector({local.w, 0}).Length();
  float h = toWindow.ApplyVector({0, local.h}).Length();
  return textures_.Get(path, static_cast<int>(std::lround(w)), static_cast<int>(std::lround(h)));
}

void Painter::Draw(const Texture& texture, const Affine2& toWindow, Box local, Color color, bool flipX,
                   bool flipY, Box uv) {
  if (local.w == 0 || local.h == 0 || color.a <= 0) return;
  Placed p = Place(toWindow, local);
  if (p.dst.w < 0.01f || p.dst.h < 0.01f) return;
  SDL_Texture* t = texture.Get();
  SDL_SetTextureColorMod(t, Color::To8(color.r), Color::To8(color.g), Color::To8(color.b));
  SDL_SetTextureAlphaMod(t, Color::To8(color.a));
  SDL_Rect src{static_cast<int>(std::lround(uv.x * texture.Width())),
               static_cast<int>(std::lround(uv.y * texture.Height())),
               static_cast<int>(std::lround(uv.w * texture.Width())),
               static_cast<int>(std::lround(uv.h * texture.Height()))};
  if (src.w <= 0 || src.h <= 0) return;
  bool vflip = flipY != p.mirrored;
  int flip = (flipX ? SDL_FLIP_HORIZONTAL : 0) | (vflip ? SDL_FLIP_VERTICAL : 0);
  // The plain copy is much cheaper on the software renderer than the rotating one, and an
  // unscaled copy cheaper again: a texture made for this size is drawn at exactly its size.
  if (flip == 0 && std::fabs(p.angle) < 0.01) {
    if (std::fabs(p.dst.w - src.w) < 1 && std::fabs(p.dst.h - src.h) < 1) {
      p.dst = {std::round(p.dst.x + (p.dst.w - src.w) / 2), std::round(p.dst.y + (p.dst.h - src.h) / 2),
               static_cast<float>(src.w), static_cast<float>(src.h)};
    }
    SDL_RenderCopyF(renderer_, t, &src, &p.dst);
    return;
  }
  SDL_BlendMode blend = SDL_BLENDMODE_NONE;
  SDL_GetTextureBlendMode(t, &blend);
  // Turned copies blend as the usual alpha blend does, onto the frame itself.
  if (rotations_ && canvas_ && blend == SDL_BLENDMODE_BLEND && !SDL_GetRenderTarget(renderer_)) {
    TurnedPtr turned =
        rotations_->Get(texture, {src.x, src.y, src.w, src.h}, static_cast<int>(std::lround(p.dst.w)),
                        static_cast<int>(std::lround(p.dst.h)), p.angle, flipX, vflip);
    if (turned) {
      int x = static_cast<int>(std::lround(p.dst.x + p.dst.w / 2 - turned->Width() / 2.0f));
      int y = static_cast<int>(std::lround(p.dst.y + p.dst.h / 2 - turned->Height() / 2.0f));
      DrawOnCanvas(*turned, x, y, color);
      return;
    }
  }
  SDL_RenderCopyExF(renderer_, t, &src, &p.dst, p.angle, nullptr, static_cast<SDL_RendererFlip>(flip));
}

std::shared_ptr<const TurnedSprite> Painter::CopyFor(const Texture& texture, const Affine2& toWindow,
                                                     Box local, bool flipX, bool flipY, int& x, int& y) {
  if (!rotations_ || local.w == 0 || local.h == 0) return nullptr;
  Placed p = Place(toWindow, local);
  if (p.dst.w < 0.01f || p.dst.h < 0.01f) return nullptr;
  SDL_BlendMode blend = SDL_BLENDMODE_NONE;
  SDL_GetTextureBlendMode(texture.Get(), &blend);
  if (blend != SDL_BLENDMODE_BLEND) return nullptr;
  TurnedPtr turned = rotations_->Get(
      texture, {0, 0, texture.Width(), texture.Height()}, static_cast<int>(std::lround(p.dst.w)),
      static_cast<int>(std::lround(p.dst.h)), p.angle, flipX, flipY != p.mirrored);
  if (!turned) return nullptr;
  x = static_cast<int>(std::lround(p.dst.x + p.dst.w / 2 - turned->Width() / 2.0f));
  y = static_cast<int>(std::lround(p.dst.y + p.dst.h / 2 - turned->Height() / 2.0f));
  return turned;
}

bool Painter::DrawOnCanvas(const TurnedSprite& picture, int x, int y, Color tint) {
  if (!canvas_ || SDL_GetRenderTarget(renderer_)) return false;
  SDL_RenderFlush(renderer_);  // what SDL has queued lies under this picture
  SDL_Rect clip{0, 0, canvas_->w, canvas_->h};
  if (SDL_RenderIsClipEnabled(renderer_)) {
    SDL_Rect set;
    SDL_RenderGetClipRect(renderer_, &set);
    if (!SDL_IntersectRect(&clip, &set, &clip)) return true;
  }
  picture.Draw(canvas_, x, y, {clip.x, clip.y, clip.w, clip.h}, tint);
  return true;
}

void Painter::Fill(const Affine2& toWindow, Box b, Color color) {
  if (color.a <= 0) return;
  SDL_Color c{Color::To8(color.r), Color::To8(color.g), Color::To8(color.b), Color::To8(color.a)};
  Vec2 corners[4] = {toWindow.Apply({b.x, b.y}), toWindow.Apply({b.x + b.w, b.y}),
                     toWindow.Apply({b.x + b.w, b.y + b.h}), toWindow.Apply({b.x, b.y + b.h})};
  SDL_Vertex v[4];
  for (int i = 0; i < 4; ++i) v[i] = SDL_Vertex{{corners[i].x, corners[i].y}, c, {0, 0}};
  SDL_SetRenderDrawBlendMode(renderer_, SDL_BLENDMODE_BLEND);
  if (toWindow.b == 0 && toWindow.c == 0) {
    // Unturned boxes (bars, panels) as plain rectangles: the software renderer fills those
    // several times faster than it rasterises triangles.
    SDL_SetRenderDrawColor(renderer_, c.r, c.g, c.b, c.a);
    // An opaque fill blends to itself; copying skips the blend per pixel.
    if (c.a == 255) SDL_SetRenderDrawBlendMode(renderer_, SDL_BLENDMODE_NONE);
    SDL_FRect r{std::min(corners[0].x, corners[2].x), std::min(corners[0].y, corners[2].y),
                std::fabs(corners[2].x - corners[0].x), std::fabs(corners[2].y - corners[0].y)};
    SDL_RenderFillRectF(renderer_, &r);
    SDL_SetRenderDrawBlendMode(renderer_, SDL_BLENDMODE_BLEND);
    return;
  }
  const int indices[6] = {0, 1, 2, 0, 2, 3};
  SDL_RenderGeometry(renderer_, nullptr, v, 4, indices, 6);
}

}  // namespace ak
