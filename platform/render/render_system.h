#pragma once
// The window (or, headless, an offscreen surface) and the frame's drawing: clear, sprites
// by depth, then the overlays (the UI's canvases), screenshots, present.
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/core/engine.h"
#include "platform/core/result.h"
#include "platform/render/camera.h"
#include "platform/render/color.h"
#include "platform/render/painter.h"
#include "platform/render/viewport.h"

namespace ak {

class SpriteRenderer;
class GroupPictures;
class FrameSprites;

struct RenderOptions {
  bool headless = true;
  int width = 1280, height = 720;  // window size, or the surface's when headless
  bool fullscreen = false;
  ViewFit fit = ViewFit::kLetterbox;
  double screenshotEvery = 0;  // game seconds between screenshots; 0: none
  // Without a window nobody sees a frame: unless set, headless frames are drawn only when a
  // screenshot is due, so a headless run goes as fast as the game itself.
  bool drawHeadless = true;
  std::filesystem::path screenshotDir;
  Color clearColor = Color::Rgba8(24, 26, 32);
  // Threads drawing a software frame, this one included; 0 picks by the processor's cores.
  int drawThreads = 0;
};

class RenderSystem : public EngineSystem {
 public:
  using Overlay = std::function<void(Painter&, const Viewport&)>;

  RenderSystem(Engine& engine, RenderOptions options);
  ~RenderSystem() override;

  // False when neither a window nor a surface could be made (logged); drawing is then skipped.
  bool Ready() const;
  void OnRender() override;
  // Draws the frame without presenting or taking screenshots (tests, tools).
  void DrawFrame();

  const Viewport& View() const { return viewport_; }
  Vec2 WindowToReference(Vec2 windowPixel) const { return viewport_.WindowToReference(windowPixel); }
  // The same from window points, as pointer events give them: on high-DPI screens a point is
  // several drawable pixels.
  Vec2 WindowPointToReference(Vec2 windowPoint) const;
  // Runs after the sprites in ascending `order`, every frame.
  void AddOverlay(int order, Overlay overlay);
  Painter* GetPainter();
  TextureCache* Textures();
  // Pictures of sprite groups, on the software renderer only (null on a hardware one).
  GroupPictures* Pictures();

  // The map from world units (y up) to window pixels for a camera.
  Affine2 WorldToWindow(const Camera& camera) const;

  // A pixel of the last drawn frame, 8-bit RGBA.
  std::optional<uint32_t> ReadPixel(int x, int y) const;
  Result<void> SaveScreenshot(const std::filesystem::path& file) const;
  int ScreenshotCount() const { return screenshots_; }
  // The file of the latest screenshot, empty before the first.
  const std::filesystem::path& LastScreenshot() const { return lastShot_; }
  const RenderOptions& Options() const { return options_; }

  // Sprites in the order they are drawn this frame (a group's members in its place).
  std::vector<Ref<SpriteRenderer>> DrawList() const;

 private:
  class Backend;  // SDL objects
  void DrawSprites();
  void MaybeScreenshot();

  Engine& engine_;
  RenderOptions options_;
  std::unique_ptr<Backend> backend_;
  std::unique_ptr<FrameSprites> frameSprites_;
  Viewport viewport_;
  std::vector<std::pair<int, Overlay>> overlays_;
  double nextShot_ = 0;
  int screenshots_ = 0;
  // How long a windowed frame waits for images being rasterised, and for how many frames
  // of a new scene an incomplete frame is not shown.
  static constexpr double kImageWaitMs = 4;
  static constexpr int kHoldFrames = 30;
  bool frameComplete_ = true;
  int framesOfScene_ = 0;
  std::filesystem::path lastShot_;
};

}  // namespace ak
