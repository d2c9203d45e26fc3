#pragma once
// Drawing primitives for the render and UI layers: a textured or filled box given in some
// local frame (y up) and the map from that frame to window pixels (y down).
#include <memory>
#include <optional>
#include <string_view>
#include <vector>

#include "platform/core/math.h"
#include "platform/render/affine.h"
#include "platform/render/color.h"
#include "platform/render/texture.h"
#include "platform/render/turned_sprite.h"

struct SDL_Color;
struct SDL_FRect;
struct SDL_Rect;
struct SDL_Renderer;
struct SDL_Surface;

namespace ak {

class BandWorkers;
class RotationCache;

// x, y is the bottom-left corner in the local frame.
struct Box {
  float x = 0, y = 0, w = 1, h = 1;
};

class Painter {
 public:
  Painter(SDL_Renderer* renderer, TextureCache& textures);
  ~Painter();
  Painter(const Painter&) = delete;
  Painter& operator=(const Painter&) = delete;

  // The texture for a sprite drawn over `local` through `toWindow`, sized for the pixels it covers.
  TexturePtr SpriteFor(std::string_view path, const Affine2& toWindow, Box local);
  // `uv` is the part of the texture shown, as fractions with (0,0) at its top left.
  void Draw(const Texture& texture, const Affine2& toWindow, Box local, Color color, bool flipX = false,
            bool flipY = false, Box uv = {0, 0, 1, 1});
  // The sprite as Draw would put it on the canvas: a turned copy (made or kept by
  // Rotations()) and its top left in window pixels, for composing into a picture. Null when
  // it cannot be had (no rotation cache, another blend, too large, this frame's share made).
  std::shared_ptr<const TurnedSprite> CopyFor(const Texture& texture, const Affine2& toWindow, Box local,
                                              bool flipX, bool flipY, int& x, int& y);
  void Fill(const Affine2& toWindow, Box local, Color color);
  TexturePtr Upload(SDL_Surface* surface) { return Texture::FromSurface(renderer_, surface); }

  SDL_Renderer* Renderer() const { return renderer_; }
  TextureCache& Textures() const { return textures_; }
  // Turned copies of sprites, on the software renderer only (null on a hardware one, which
  // rotates as cheaply as it copies).
  RotationCache* Rotations() const { return rotations_.get(); }
  // The pixels the software renderer draws into, for drawing turned copies straight onto
  // them; null (or not 32-bit xRGB) leaves them to SDL's rotating copy.
  void SetCanvas(SDL_Surface* canvas);
  SDL_Surface* Canvas() const { return canvas_; }
  // Blends a picture of premultiplied runs with its top left at window pixel (x, y), inside
  // the renderer's clip; false (nothing drawn) without a canvas to draw onto.
  bool DrawOnCanvas(std::shared_ptr<const TurnedSprite> picture, int x, int y, Color tint = {});

  // Until EndBatch, what is drawn on the canvas is gathered, then drawn band by band on
  // `workers` (null: on this thread alone) when SDL has to draw next or the batch ends.
  void BeginBatch(BandWorkers* workers);
  void EndBatch();

  // The frame's background: an opaque fill of window pixels `area`, left to the first
  // drawing, which leaves it out when it covers the area itself (a full-screen backdrop).
  void ClearLater(int x, int y, int w, int h, Color color);
  // Fills the background if it is still pending.
  void Settle();

 private:
  // A picture or, without one, an opaque or blended fill of `area`.
  struct CanvasOp {
    std::shared_ptr<const TurnedSprite> picture;
    int x = 0, y = 0;
    PixelRect area;  // the picture's clip, or the fill
    Color tint;
    uint32_t rgba = 0;  // the fill's colour, 0xRRGGBBAA
  };

  // The canvas's pixels the renderer may draw on; false when none.
  bool CanvasClip(SDL_Rect& clip) const;
  // An unturned fill straight onto the canvas; false (nothing drawn) without one.
  bool FillOnCanvas(const SDL_FRect& r, SDL_Color c);
  // Draws on the canvas now, or gathers it in a batch.
  void Put(CanvasOp op);
  // Draws what is gathered.
  void DrawGathered();
  // Before SDL draws: the background and what is gathered lie under it.
  void ToSdl();
  static void Run(SDL_Surface* canvas, const CanvasOp& op, int top, int bottom);

  SDL_Renderer* renderer_;
  TextureCache& textures_;
  std::unique_ptr<RotationCache> rotations_;
  SDL_Surface* canvas_ = nullptr;
  struct PendingClear {
    int x, y, w, h;
    Color color;
  };
  std::optional<PendingClear> clear_;
  bool batching_ = false;
  BandWorkers* workers_ = nullptr;
  std::vector<CanvasOp> ops_;
};

}  // namespace ak
