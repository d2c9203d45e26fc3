/*
 * Sets up SDL for a window or an offscreen surface and draws frames into it. The constructor tries
 * the window, falls back to the surface, then builds the texture cache, the painter and, where the
 * painter keeps turned copies, the group pictures. If neither target can be made, Ready() is false
 * and frames are skipped. OnRender drives a frame: DrawFrame fits the viewport, leaves the
 * background pending and draws sprites, then overlays, in one painter batch; the screenshot and
 * the present follow. The viewport from the latest frame also serves pointer conversion between
 * frames.
 */
#include "platform/render/render_system.h"

#include <SDL.h>
#include <SDL_image.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <string_view>
#include <thread>

#include "platform/core/log.h"
#include "platform/render/band_workers.h"
#include "platform/render/frame_sprites.h"
#include "platform/render/group_pictures.h"
#include "platform/render/rotation_cache.h"
#include "platform/render/sprite_drawing.h"
#include "platform/render/sprite_registry.h"
#include "platform/render/sprite_renderer.h"
#include "platform/render/world_matrix.h"

namespace ak {

// Owns the SDL objects; torn down in reverse order of making.
class RenderSystem::Backend {
 public:
  // The group drawer refers to the painter and the pictures, and the painter to the textures, so
  // each goes before what it uses. The textures belong to the renderer, and the renderer draws
  // into the window or surface, hence SDL's own objects come last. Null checks let this clean up
  // after a half-finished OpenWindow or OpenSurface.
  ~Backend() {
    workers.reset();
    groups.reset();
    pictures.reset();
    painter.reset();
    textures.reset();
    if (renderer) SDL_DestroyRenderer(renderer);
    if (window) SDL_DestroyWindow(window);
    if (surface) SDL_FreeSurface(surface);
    if (videoUp) SDL_QuitSubSystem(SDL_INIT_VIDEO);
    // With nothing else of SDL up, let it free its per-thread error buffers too.
    if (SDL_WasInit(SDL_INIT_EVERYTHING) == 0) SDL_Quit();
  }

  // On failure, whatever was made so far stays in the fields for the destructor; the caller
  // replaces the whole Backend instead of trying again on this one.
  bool OpenWindow(const RenderOptions& o) {
    if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) return false;
    videoUp = true;
    // SDL reads this hint as a texture is created, so it has to be set before any texture exists.
    SDL_SetHint(SDL_HINT_RENDER_SCALE_QUALITY, "linear");
    Uint32 flags = SDL_WINDOW_RESIZABLE | SDL_WINDOW_ALLOW_HIGHDPI;
    if (o.fullscreen) flags |= SDL_WINDOW_FULLSCREEN_DESKTOP;
    window = SDL_CreateWindow("Age Keeper", SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, o.width, o.height,
                              flags);
    if (!window) return false;
    // The software renderer presents its frames straight to the window, not through a
    // texture of another renderer (an environment variable still decides).
    const char* asked = SDL_GetHint(SDL_HINT_RENDER_DRIVER);
    if (asked && std::string_view(asked) == "software") SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0");
    renderer = SDL_CreateRenderer(window, -1, SDL_RENDERER_ACCELERATED | SDL_RENDERER_PRESENTVSYNC);
    // A graphics driver that draws on the processor is slower than SDL's software renderer;
    // unless a driver was asked for, the software one draws instead.
    if (std::string driver = renderer ? CpuGraphicsDriver(renderer) : ""; !driver.empty() && !asked) {
      LogInfo("render: the graphics driver (" + driver +
              ") draws on the processor; using the software renderer");
      // SDL allows one renderer per window, so the first must go before another is made. Nulling
      // the pointer leads into the same fallback as a failed creation.
      SDL_DestroyRenderer(renderer);
      renderer = nullptr;
    }
    if (!renderer) {
      SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0");
      renderer = SDL_CreateRenderer(window, -1, SDL_RENDERER_SOFTWARE);
    }
    return renderer != nullptr;
  }

  // The name of an OpenGL driver that rasterises on the processor (Mesa's llvmpipe, softpipe
  // and swrast, Windows' GDI Generic, SwiftShader), or empty.
  static std::string CpuGraphicsDriver(SDL_Renderer* r) {
    SDL_RendererInfo info;
    // The prefix covers SDL's opengl, opengles and opengles2 backends. Others have no GL renderer
    // string to ask for, so they count as not drawing on the processor.
    if (SDL_GetRendererInfo(r, &info) != 0 || !info.name ||
        std::string_view(info.name).substr(0, 6) != "opengl")
      return "";
    using GetString = const unsigned char* (*)(unsigned int);
    constexpr unsigned int kGlRenderer = 0x1F01;
    auto getString = reinterpret_cast<GetString>(SDL_GL_GetProcAddress("glGetString"));
    const unsigned char* name = getString ? getString(kGlRenderer) : nullptr;
    if (!name) return "";
    std::string text(reinterpret_cast<const char*>(name));
    for (std::string_view cpu :
         {"llvmpipe", "softpipe", "Software Rasterizer", "GDI Generic", "SwiftShader"}) {
      // A case-sensitive search anywhere in the string, as drivers add versions and details around
      // the name; the full text is returned for the log.
      if (text.find(cpu) != std::string::npos) return text;
    }
    return "";
  }

  // Needs no video subsystem, so it works without a display. The format is 32-bit xRGB, which the
  // painter requires of a canvas. The software renderer only borrows the surface, which therefore
  // has to outlive it.
  bool OpenSurface(const RenderOptions& o) {
    surface = SDL_CreateRGBSurfaceWithFormat(0, o.width, o.height, 32, SDL_PIXELFORMAT_RGB888);
    if (!surface) return false;
    renderer = SDL_CreateSoftwareRenderer(surface);
    return renderer != nullptr;
  }

  // Null when drawing offscreen; the rest of the code tests this to tell the two modes apart.
  SDL_Window* window = nullptr;
  SDL_Surface* surface = nullptr;
  SDL_Renderer* renderer = nullptr;
  // Set only once the video subsystem is up, so the destructor gives back exactly the one
  // reference taken here.
  bool videoUp = false;
  std::unique_ptr<TextureCache> textures;
  std::unique_ptr<Painter> painter;
  // This and the group drawer stay null when the painter has no rotation cache; DrawSprites then
  // draws group members one by one.
  std::unique_ptr<GroupPictures> pictures;
  std::unique_ptr<GroupDrawer> groups;
  // Made by the first frame that has a canvas, not by the constructor.
  std::unique_ptr<BandWorkers> workers;
};

RenderSystem::RenderSystem(Engine& engine, RenderOptions options)
    : engine_(engine),
      options_(std::move(options)),
      backend_(std::make_unique<Backend>()),
      frameSprites_(std::make_unique<FrameSprites>()) {
  if (!SpriteRegistry::Of(engine_)) engine_.AddSystem<SpriteRegistry>(engine_);
  // Keeps a zero or negative size from reaching the window, surface or viewport: a width of 0
  // becomes 16.
  options_.width = std::max(options_.width, 16);
  options_.height = std::max(options_.height, 16);
  bool ok = false;
  if (!options_.headless) {
    ok = backend_->OpenWindow(options_);
    if (!ok) {
      // The error text is read before the backend is replaced, since tearing the old one down can
      // shut SDL down.
      engine_.log().Error(std::string("render: no window (") + SDL_GetError() +
                          "); drawing offscreen instead");
      backend_ = std::make_unique<Backend>();
    }
  }
  if (!ok) ok = backend_->OpenSurface(options_);
  if (!ok) {
    engine_.log().Error(std::string("render: cannot make a renderer: ") + SDL_GetError());
    // An empty Backend, not a null pointer: Ready() and the getters dereference backend_ without a
    // check and find null members in it.
    backend_ = std::make_unique<Backend>();
    return;
  }
  SDL_SetRenderDrawBlendMode(backend_->renderer, SDL_BLENDMODE_BLEND);
  // Known before the first frame is drawn, for the interface's layout.
  {
    // Starts from the requested size, which stands if SDL cannot report one. On a high-DPI window
    // the output is larger than that size.
    int w = options_.width, h = options_.height;
    SDL_GetRendererOutputSize(backend_->renderer, &w, &h);
    viewport_ = FitView(w, h, options_.fit);
  }
  backend_->textures = std::make_unique<TextureCache>(backend_->renderer, engine_.resources());
  backend_->painter = std::make_unique<Painter>(backend_->renderer, *backend_->textures);
  if (backend_->painter->Rotations()) {
    backend_->pictures = std::make_unique<GroupPictures>();
    backend_->groups = std::make_unique<GroupDrawer>(*backend_->painter, *backend_->pictures);
  }
  if (options_.screenshotEvery > 0) {
    // With an error code, a folder that cannot be made only turns periodic screenshots off instead
    // of throwing out of the constructor.
    std::error_code ec;
    std::filesystem::create_directories(options_.screenshotDir, ec);
    if (ec) {
      engine_.log().Error("render: cannot make screenshot folder " + options_.screenshotDir.string() + ": " +
                          ec.message());
      options_.screenshotEvery = 0;
    }
  }
}

// Defined here because the header only declares Backend and FrameSprites, and unique_ptr needs the
// complete types to delete them.
RenderSystem::~RenderSystem() = default;

bool RenderSystem::Ready() const {
  return backend_->renderer != nullptr;
}

// Scales points to pixels before the viewport map: in a window 800 points wide with 1600 pixels of
// output, x = 100 becomes 200. Offscreen, the point is taken as pixels already. The size check
// avoids dividing by zero.
Vec2 RenderSystem::WindowPointToReference(Vec2 p) const {
  if (backend_->window) {
    int pw = 0, ph = 0, ww = 0, wh = 0;
    SDL_GetRendererOutputSize(backend_->renderer, &pw, &ph);
    SDL_GetWindowSize(backend_->window, &ww, &wh);
    if (ww > 0 && wh > 0) p = {p.x * pw / ww, p.y * ph / wh};
  }
  return viewport_.WindowToReference(p);
}

Painter* RenderSystem::GetPainter() {
  return backend_->painter.get();
}

TextureCache* RenderSystem::Textures() {
  return backend_->textures.get();
}

GroupPictures* RenderSystem::Pictures() {
  return backend_->pictures.get();
}

// The stable sort keeps overlays of equal order in the order they were added. An overlay must not
// call this while it is being drawn, as DrawFrame is then iterating the same vector.
void RenderSystem::AddOverlay(int order, Overlay overlay) {
  overlays_.emplace_back(order, std::move(overlay));
  std::stable_sort(overlays_.begin(), overlays_.end(),
                   [](const auto& a, const auto& b) { return a.first < b.first; });
}

Affine2 RenderSystem::WorldToWindow(const Camera& camera) const {
  return camera.WorldToWindow(viewport_);
}

std::vector<Ref<SpriteRenderer>> RenderSystem::DrawList() const {
  // Although this method is const, it refills the same FrameSprites that DrawSprites uses, so
  // lists held from an earlier Collect should not be relied on afterwards.
  frameSprites_->Collect(engine_);
  std::vector<Ref<SpriteRenderer>> list;
  for (const FrameSprites::Item& item : frameSprites_->Items()) {
    if (item.sprite) {
      list.emplace_back(item.sprite);
      continue;
    }
    const FrameSprites::Group& g = frameSprites_->GroupAt(item.group);
    const FrameSprites::Member* members = frameSprites_->Members(g);
    for (size_t i = 0; i < g.count; ++i) list.emplace_back(members[i].sprite);
  }
  return list;
}

void RenderSystem::DrawSprites() {
  Ref<Camera> camera = Camera::Main();
  // Without a camera only the sprites are left out; DrawFrame still draws the overlays and the
  // background.
  if (!camera) return;
  Painter& painter = *backend_->painter;
  Affine2 view = WorldToWindow(*camera);
  FrameSprites& frame = *frameSprites_;
  frame.Collect(engine_);
  GroupDrawer* groups = backend_->groups.get();
  for (const FrameSprites::Item& item : frame.Items()) {
    if (item.sprite) {
      DrawSprite(painter, *item.sprite, view * LocalToWorldMatrix(item.sprite->object()));
      continue;
    }
    const FrameSprites::Group& g = frame.GroupAt(item.group);
    const FrameSprites::Member* members = frame.Members(g);
    // Tries the group as one picture; when that is refused, its members are drawn singly below.
    if (groups && groups->Draw(*g.object, members, g.count, view)) continue;
    // Matrices apply right to left: a member's own map into the group, then group to world, then
    // world to window. The shared part is computed once per group.
    Affine2 m = view * LocalToWorldMatrix(*g.object);
    for (size_t i = 0; i < g.count; ++i) DrawSprite(painter, *members[i].sprite, m * members[i].toGroup);
  }
}

void RenderSystem::DrawFrame() {
  if (!Ready()) return;
  SDL_Renderer* r = backend_->renderer;
  int w = options_.width, h = options_.height;
  SDL_GetRendererOutputSize(r, &w, &h);
  // Refitted each frame because the window can be resized.
  viewport_ = FitView(w, h, options_.fit);

  // The previous frame left the clip at its view, which would cut off the bars drawn next.
  SDL_RenderSetClipRect(r, nullptr);
  SDL_Rect view{0, 0, w, h};
  if (viewport_.fit == ViewFit::kLetterbox) {
    view = {static_cast<int>(std::lround(viewport_.offset.x)),
            static_cast<int>(std::lround(viewport_.offset.y)),
            static_cast<int>(std::lround(kReferenceWidth * viewport_.scale)),
            static_cast<int>(std::lround(kReferenceHeight * viewport_.scale))};
    // Black bars where the view leaves the window.
    SDL_SetRenderDrawColor(r, 0, 0, 0, 255);
    SDL_SetRenderDrawBlendMode(r, SDL_BLENDMODE_NONE);
    // Top, bottom, left, right. With a 1000x600 output and a view of {0, 20, 1000, 560}, the first
    // two are 20 high and the side bars have no width, so they are skipped.
    const SDL_Rect bars[4] = {{0, 0, w, view.y},
                              {0, view.y + view.h, w, h - view.y - view.h},
                              {0, view.y, view.x, view.h},
                              {view.x + view.w, view.y, w - view.x - view.w, view.h}};
    for (const SDL_Rect& bar : bars) {
      if (bar.w > 0 && bar.h > 0) SDL_RenderFillRect(r, &bar);
    }
    SDL_SetRenderDrawBlendMode(r, SDL_BLENDMODE_BLEND);
    // Stays set for the rest of the frame, so sprites and overlays cannot spill onto the bars.
    SDL_RenderSetClipRect(r, &view);
  }
  Painter& painter = *backend_->painter;
  painter.ClearLater(view.x, view.y, view.w, view.h, options_.clearColor);

  // Headless, the renderer draws into our surface; a software window's into its surface.
  SDL_Surface* canvas = backend_->surface;
  // A hardware renderer has no rotation cache, so its canvas stays null and drawing goes through
  // SDL; SDL does not allow a window's surface to be mixed with such a renderer.
  if (!canvas && backend_->window && backend_->painter->Rotations())
    canvas = SDL_GetWindowSurface(backend_->window);
  painter.SetCanvas(canvas);
  if (painter.Canvas() && !backend_->workers) {
    // Drawing a frame is mostly moving memory: past a few threads it gains little.
    int threads = options_.drawThreads > 0
                      ? options_.drawThreads
                      : std::clamp(static_cast<int>(std::thread::hardware_concurrency()), 1, 4);
    // One fewer than the thread count, since this thread draws too: 8 cores clamp to 4, giving 3
    // workers. An unknown core count reads as 0 and clamps to 1, giving none.
    backend_->workers = std::make_unique<BandWorkers>(threads - 1);
  }
  painter.BeginBatch(backend_->workers.get());
  DrawSprites();
  for (auto& [order, overlay] : overlays_) overlay(painter, viewport_);
  // Covers a frame in which nothing was drawn, whose background would otherwise still be pending.
  // It comes before EndBatch so that the fill belongs to the batch.
  painter.Settle();
  painter.EndBatch();
  // SDL may hold drawing commands back; this runs them before the caches below are trimmed.
  SDL_RenderFlush(r);
  frameComplete_ = backend_->textures->FrameComplete();
  backend_->textures->Trim();
  if (RotationCache* turned = backend_->painter->Rotations()) turned->Trim();
  if (backend_->pictures) backend_->pictures->Trim();
}

void RenderSystem::OnRender() {
  if (!Ready()) return;
  // A scene activated at this frame's end shows itself once its set-ups have run: the
  // window keeps the previous frame, and a screenshot due now is taken on the next.
  if (engine_.scenes().ActivatedThisFrame()) {
    framesOfScene_ = 0;
    return;
  }
  // Counts from 1 for a scene's first frame here, including headless frames skipped below.
  ++framesOfScene_;
  // The small tolerance absorbs rounding in summed time and must match the one in MaybeScreenshot,
  // or a frame could be drawn for a shot that is then not taken.
  bool shotDue = options_.screenshotEvery > 0 && engine_.clock().Time() + 1e-9 >= nextShot_;
  if (!backend_->window && !options_.drawHeadless && !shotDue) return;
  // A window's frame waits for its images only so long, the rest being rasterised beside
  // it; a picture taken, or a run without a window, has every image.
  backend_->textures->SetFrameBudget(backend_->window && !shotDue ? std::optional<double>(kImageWaitMs)
                                                                  : std::nullopt);
  DrawFrame();
  // Comes before the present, after which SDL no longer guarantees the back buffer's contents.
  MaybeScreenshot();
  // A scene just opened is not shown half drawn: the window keeps the frame before (the
  // loading screen) for the few frames its images take.
  const bool holding = !frameComplete_ && framesOfScene_ <= kHoldFrames;
  // Incomplete frames 1 to 30 of a scene are held back; from frame 31 on they are shown even if
  // images are still lacking.
  if (backend_->window && !holding) SDL_RenderPresent(backend_->renderer);
}

void RenderSystem::MaybeScreenshot() {
  if (options_.screenshotEvery <= 0) return;
  double now = engine_.clock().Time();
  // The due time starts at 0, so the first frame to get here takes a shot. Afterwards it moves
  // past the present in whole steps: every 2 seconds, due at 2 and now at 5, it goes to 4, then 6,
  // and one shot stands for both missed times.
  if (now + 1e-9 < nextShot_) return;
  while (nextShot_ <= now + 1e-9) nextShot_ += options_.screenshotEvery;
  char name[64];
  // Named by the engine's frame number, so frame 42 gives frame_000042.png; longer numbers simply
  // widen the name.
  std::snprintf(name, sizeof name, "frame_%06lld.png", static_cast<long long>(engine_.clock().Frame()));
  if (auto saved = SaveScreenshot(options_.screenshotDir / name); !saved) {
    engine_.log().Error(saved.error().message);
    options_.screenshotEvery = 0;  // one line, not one a frame
    return;
  }
  lastShot_ = options_.screenshotDir / name;
  ++screenshots_;
}

std::optional<uint32_t> RenderSystem::ReadPixel(int x, int y) const {
  if (!Ready()) return std::nullopt;
  SDL_Rect at{x, y, 1, 1};
  uint8_t px[4];
  if (SDL_RenderReadPixels(backend_->renderer, &at, SDL_PIXELFORMAT_RGBA32, px, 4) != 0) return std::nullopt;
  // RGBA32 means bytes in the order R, G, B, A on any processor, so shifting them gives 0xRRGGBBAA
  // regardless of endianness: 255, 128, 0, 255 becomes 0xFF8000FF.
  return (uint32_t{px[0]} << 24) | (uint32_t{px[1]} << 16) | (uint32_t{px[2]} << 8) | px[3];
}

Result<void> RenderSystem::SaveScreenshot(const std::filesystem::path& file) const {
  if (!Ready()) return Error{"render: no renderer to take a screenshot with", ErrorKind::kUnavailable};
  int w = 0, h = 0;
  SDL_GetRendererOutputSize(backend_->renderer, &w, &h);
  // The smart pointer frees the surface on the early error returns as well.
  std::unique_ptr<SDL_Surface, void (*)(SDL_Surface*)> shot(
      SDL_CreateRGBSurfaceWithFormat(0, w, h, 32, SDL_PIXELFORMAT_RGBA32), SDL_FreeSurface);
  if (!shot) return Error{std::string("render: screenshot: ") + SDL_GetError(), ErrorKind::kIo};
  if (SDL_RenderReadPixels(backend_->renderer, nullptr, SDL_PIXELFORMAT_RGBA32, shot->pixels, shot->pitch) !=
      0) {
    return Error{std::string("render: screenshot: ") + SDL_GetError(), ErrorKind::kIo};
  }
  if (IMG_SavePNG(shot.get(), file.c_str()) != 0) {
    return Error{"render: cannot write screenshot " + file.string() + ": " + IMG_GetError(), ErrorKind::kIo};
  }
  return {};
}

}  // namespace ak
