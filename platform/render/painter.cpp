#include "platform/render/painter.h"

#include <SDL.h>

#include <algorithm>
#include <cmath>
#include <numbers>

#include "platform/render/band_workers.h"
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
  DrawGathered();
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
  bool plain = flip == 0 && std::fabs(p.angle) < 0.01;
  // A texture made for this size is drawn at exactly its size, on a whole pixel.
  if (plain && std::fabs(p.dst.w - src.w) < 1 && std::fabs(p.dst.h - src.h) < 1) {
    p.dst = {std::round(p.dst.x + (p.dst.w - src.w) / 2), std::round(p.dst.y + (p.dst.h - src.h) / 2),
             static_cast<float>(src.w), static_cast<float>(src.h)};
  }
  SDL_BlendMode blend = SDL_BLENDMODE_NONE;
  SDL_GetTextureBlendMode(t, &blend);
  // Nothing to blend: the software renderer copies rows whole.
  if (plain && blend == SDL_BLENDMODE_BLEND && texture.Opaque() && Color::To8(color.a) == 255) {
    ToSdl();
    SDL_SetTextureBlendMode(t, SDL_BLENDMODE_NONE);
    SDL_RenderCopyF(renderer_, t, &src, &p.dst);
    SDL_SetTextureBlendMode(t, blend);
    return;
  }
  // Kept copies blend as the usual alpha blend does, straight onto the frame, skipping what
  // is clear and copying what is opaque; SDL's own blend works every pixel, and its
  // rotating copy turns every pixel again each draw.
  // A part of a texture shown unturned (a bar filling up) would want a new copy each frame.
  bool whole = src.x == 0 && src.y == 0 && src.w == texture.Width() && src.h == texture.Height();
  if (rotations_ && canvas_ && blend == SDL_BLENDMODE_BLEND && (whole || !plain) &&
      !SDL_GetRenderTarget(renderer_)) {
    TurnedPtr turned =
        rotations_->Get(texture, {src.x, src.y, src.w, src.h}, static_cast<int>(std::lround(p.dst.w)),
                        static_cast<int>(std::lround(p.dst.h)), plain ? 0.0 : p.angle, flipX, vflip);
    if (turned) {
      int x = static_cast<int>(std::lround(p.dst.x + p.dst.w / 2 - turned->Width() / 2.0f));
      int y = static_cast<int>(std::lround(p.dst.y + p.dst.h / 2 - turned->Height() / 2.0f));
      DrawOnCanvas(std::move(turned), x, y, color);
      return;
    }
  }
  ToSdl();
  if (plain) {
    SDL_RenderCopyF(renderer_, t, &src, &p.dst);
  } else {
    SDL_RenderCopyExF(renderer_, t, &src, &p.dst, p.angle, nullptr, static_cast<SDL_RendererFlip>(flip));
  }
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

bool Painter::DrawOnCanvas(std::shared_ptr<const TurnedSprite> picture, int x, int y, Color tint) {
  if (!canvas_ || SDL_GetRenderTarget(renderer_)) return false;
  SDL_Rect clip;
  if (!picture || !CanvasClip(clip)) return true;
  if (clear_) {
    const PendingClear& c = *clear_;
    bool plain = Color::To8(tint.r) == 255 && Color::To8(tint.g) == 255 && Color::To8(tint.b) == 255 &&
                 Color::To8(tint.a) == 255;
    if (plain && picture->Covers({c.x - x, c.y - y, c.w, c.h})) {
      clear_.reset();
    } else {
      Settle();
    }
  }
  Put({std::move(picture), x, y, {clip.x, clip.y, clip.w, clip.h}, tint, 0});
  return true;
}

bool Painter::CanvasClip(SDL_Rect& clip) const {
  clip = {0, 0, canvas_->w, canvas_->h};
  if (!SDL_RenderIsClipEnabled(renderer_)) return true;
  SDL_Rect set;
  SDL_RenderGetClipRect(renderer_, &set);
  return SDL_IntersectRect(&clip, &set, &clip);
}

bool Painter::FillOnCanvas(const SDL_FRect& r, SDL_Color c) {
  if (!canvas_ || SDL_GetRenderTarget(renderer_)) return false;
  // Whole pixels as the software renderer takes them, so both draw the same box.
  SDL_Rect box{static_cast<int>(r.x), static_cast<int>(r.y), std::max(static_cast<int>(r.w), 1),
               std::max(static_cast<int>(r.h), 1)};
  if (clear_) {
    SDL_Rect area{clear_->x, clear_->y, clear_->w, clear_->h}, common;
    if (c.a == 255 && SDL_IntersectRect(&box, &area, &common) && SDL_RectEquals(&common, &area)) {
      clear_.reset();
    } else {
      Settle();
    }
  }
  SDL_Rect clip;
  if (!CanvasClip(clip) || !SDL_IntersectRect(&box, &clip, &box)) return true;
  uint32_t rgba = (uint32_t{c.r} << 24) | (uint32_t{c.g} << 16) | (uint32_t{c.b} << 8) | c.a;
  Put({nullptr, 0, 0, {box.x, box.y, box.w, box.h}, {}, rgba});
  return true;
}

void Painter::Put(CanvasOp op) {
  // What SDL has queued lies under this.
  if (!batching_ || ops_.empty()) SDL_RenderFlush(renderer_);
  if (batching_) {
    ops_.push_back(std::move(op));
  } else {
    Run(canvas_, op, 0, canvas_->h);
  }
}

void Painter::BeginBatch(BandWorkers* workers) {
  DrawGathered();
  batching_ = true;
  workers_ = workers;
}

void Painter::EndBatch() {
  DrawGathered();
  batching_ = false;
  workers_ = nullptr;
}

void Painter::DrawGathered() {
  if (ops_.empty()) return;
  SDL_Surface* canvas = canvas_;
  if (!workers_ || workers_->Helpers() == 0) {
    for (const CanvasOp& op : ops_) Run(canvas, op, 0, canvas->h);
  } else {
    // Bands a few times more than threads, so one crowded band does not hold up the rest.
    constexpr int kBandRows = 32;
    const int rows = canvas->h;
    workers_->Run((rows + kBandRows - 1) / kBandRows, [&](int band) {
      int top = band * kBandRows, bottom = std::min(rows, top + kBandRows);
      for (const CanvasOp& op : ops_) Run(canvas, op, top, bottom);
    });
  }
  ops_.clear();
}

void Painter::Run(SDL_Surface* canvas, const CanvasOp& op, int top, int bottom) {
  top = std::max(top, op.area.y);
  bottom = std::min(bottom, op.area.y + op.area.h);
  if (top >= bottom) return;
  if (op.picture) {
    if (op.y >= bottom || op.y + op.picture->Height() <= top) return;
    op.picture->Draw(canvas, op.x, op.y, {op.area.x, top, op.area.w, bottom - top}, op.tint);
    return;
  }
  auto row = [&](int y) {
    return reinterpret_cast<uint32_t*>(static_cast<uint8_t*>(canvas->pixels) +
                                       static_cast<ptrdiff_t>(y) * canvas->pitch) +
           op.area.x;
  };
  const uint32_t a = op.rgba & 0xff, r = op.rgba >> 24, g = (op.rgba >> 16) & 0xff, b = (op.rgba >> 8) & 0xff;
  const int w = op.area.w;
  if (a == 255) {
    uint32_t px = (r << 16) | (g << 8) | b;
    for (int y = top; y < bottom; ++y) std::fill_n(row(y), w, px);
    return;
  }
  // The software renderer's own blend, each channel d * (255 - a) / 255 rounded down plus
  // the colour times alpha, worked on red and blue in one multiply: for t up to 255 * 255,
  // t / 255 is (t + 1 + (t >> 8)) >> 8.
  auto mul = [](uint32_t x, uint32_t y) { return x * y / 255; };
  const uint32_t inv = 255 - a;
  const uint32_t add = (mul(r, a) << 16) | (mul(g, a) << 8) | mul(b, a);
  for (int y = top; y < bottom; ++y) {
    uint32_t* out = row(y);
    for (int x = 0; x < w; ++x) {
      uint32_t d = out[x];
      uint32_t rb = (d & 0xff00ffu) * inv;
      rb = ((rb + 0x10001u + ((rb >> 8) & 0xff00ffu)) >> 8) & 0xff00ffu;
      uint32_t gg = ((d >> 8) & 0xffu) * inv;
      gg = ((gg + 1 + (gg >> 8)) >> 8) << 8;
      out[x] = (d & 0xff000000u) | (rb + gg + add);
    }
  }
}

void Painter::Fill(const Affine2& toWindow, Box b, Color color) {
  if (color.a <= 0) return;
  SDL_Color c{Color::To8(color.r), Color::To8(color.g), Color::To8(color.b), Color::To8(color.a)};
  Vec2 corners[4] = {toWindow.Apply({b.x, b.y}), toWindow.Apply({b.x + b.w, b.y}),
                     toWindow.Apply({b.x + b.w, b.y + b.h}), toWindow.Apply({b.x, b.y + b.h})};
  if (toWindow.b == 0 && toWindow.c == 0) {
    SDL_FRect r{std::min(corners[0].x, corners[2].x), std::min(corners[0].y, corners[2].y),
                std::fabs(corners[2].x - corners[0].x), std::fabs(corners[2].y - corners[0].y)};
    if (FillOnCanvas(r, c)) return;
    ToSdl();
    // Unturned boxes (bars, panels) as plain rectangles: the software renderer fills those
    // several times faster than it rasterises triangles.
    SDL_SetRenderDrawColor(renderer_, c.r, c.g, c.b, c.a);
    // An opaque fill blends to itself; copying skips the blend per pixel.
    SDL_SetRenderDrawBlendMode(renderer_, c.a == 255 ? SDL_BLENDMODE_NONE : SDL_BLENDMODE_BLEND);
    SDL_RenderFillRectF(renderer_, &r);
    SDL_SetRenderDrawBlendMode(renderer_, SDL_BLENDMODE_BLEND);
    return;
  }
  ToSdl();
  SDL_Vertex v[4];
  for (int i = 0; i < 4; ++i) v[i] = SDL_Vertex{{corners[i].x, corners[i].y}, c, {0, 0}};
  SDL_SetRenderDrawBlendMode(renderer_, SDL_BLENDMODE_BLEND);
  const int indices[6] = {0, 1, 2, 0, 2, 3};
  SDL_RenderGeometry(renderer_, nullptr, v, 4, indices, 6);
}

void Painter::ClearLater(int x, int y, int w, int h, Color color) {
  clear_ = PendingClear{x, y, w, h, color};
}

void Painter::Settle() {
  if (!clear_) return;
  const PendingClear c = *clear_;
  clear_.reset();
  SDL_Rect area{c.x, c.y, c.w, c.h};
  if (canvas_ && !SDL_GetRenderTarget(renderer_)) {
    SDL_Rect clip;
    if (!CanvasClip(clip) || !SDL_IntersectRect(&area, &clip, &area)) return;
    uint32_t rgba = (uint32_t{Color::To8(c.color.r)} << 24) | (uint32_t{Color::To8(c.color.g)} << 16) |
                    (uint32_t{Color::To8(c.color.b)} << 8) | 0xff;
    Put({nullptr, 0, 0, {area.x, area.y, area.w, area.h}, {}, rgba});
    return;
  }
  DrawGathered();
  SDL_SetRenderDrawColor(renderer_, Color::To8(c.color.r), Color::To8(c.color.g), Color::To8(c.color.b), 255);
  SDL_SetRenderDrawBlendMode(renderer_, SDL_BLENDMODE_NONE);  // an opaque fill need not blend
  SDL_RenderFillRect(renderer_, &area);
  SDL_SetRenderDrawBlendMode(renderer_, SDL_BLENDMODE_BLEND);
}

void Painter::ToSdl() {
  Settle();
  DrawGathered();
}

}  // namespace ak
