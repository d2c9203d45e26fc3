// What the painter draws straight onto the software renderer's pixels must look as SDL's
// own drawing of it does, and the frame's background must show wherever nothing covers it.
#include <gtest/gtest.h>

#include <SDL.h>

#include <algorithm>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include "platform/render/painter.h"
#include "platform/render/rotation_cache.h"
#include "platform/render/sprite_renderer.h"
#include "platform/render/turned_sprite.h"
#include "tests/platform/render/render_fixture.h"

namespace ak::test {
namespace {

// A 64 x 64 green square with a clear 32 x 32 hole in the middle.
const char* kHoled =
    "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"64\" height=\"64\" viewBox=\"0 0 64 64\">"
    "<path fill-rule=\"evenodd\" fill=\"#20c040\" d=\"M0 0H64V64H0Z M16 16V48H48V16Z\"/></svg>";
// A soft disc: edges of every alpha.
const char* kDisc =
    "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"64\" height=\"64\" viewBox=\"0 0 64 64\">"
    "<circle cx=\"32\" cy=\"32\" r=\"29\" fill=\"#e08020\" fill-opacity=\"0.8\"/></svg>";

constexpr int kSide = 96;  // the patch of window pixels each case draws in, square

struct CanvasCase {
  const char* name;
  const char* sprite;  // empty: a fill
  int pixels;          // drawn size, square
  Color color;
  int tolerance;  // per channel
};

void PrintTo(const CanvasCase& c, std::ostream* os) {
  *os << c.name;
}

class OnTheCanvas : public RenderTest, public ::testing::WithParamInterface<CanvasCase> {};

TEST_P(OnTheCanvas, LooksAsSdlDrawsIt) {
  const CanvasCase& c = GetParam();
  assets.Write("Objects/holed.svg", kHoled);
  assets.Write("Objects/disc.svg", kDisc);
  RenderSystem& render = MakeRenderer();
  Step();
  Painter& painter = *render.GetPainter();
  SDL_Surface* canvas = painter.Canvas();
  ASSERT_NE(canvas, nullptr);
  ASSERT_NE(painter.Rotations(), nullptr);

  // Window pixels (y down) of boxes given with their bottom left at the origin (y up).
  auto boxAt = [](float x, float bottom) {
    return Affine2::Translate({x, bottom}) * Affine2::Scale({1, -1});
  };
  auto draw = [&](bool item) {
    // A striped base, so what lies under the drawing shows through its blend.
    for (int i = 0; i < 4; ++i) {
      painter.Fill(boxAt(0, (i + 1) * kSide / 4.0f), {0, 0, kSide, kSide / 4.0f},
                   Color::Rgba8(static_cast<uint8_t>(40 + 60 * i), static_cast<uint8_t>(200 - 50 * i), 90));
    }
    Affine2 toWindow = boxAt(10.3f, 10.0f + c.pixels);
    Box box{0, 0, static_cast<float>(c.pixels), static_cast<float>(c.pixels)};
    if (!item) {
    } else if (*c.sprite) {
      TexturePtr t = painter.SpriteFor(c.sprite, toWindow, box);
      ASSERT_NE(t, nullptr);
      painter.Draw(*t, toWindow, box, c.color);
    } else {
      painter.Fill(toWindow, box, c.color);
    }
    SDL_RenderFlush(painter.Renderer());
  };
  auto read = [&] {
    std::vector<uint32_t> px;
    for (int y = 0; y < kSide; ++y)
      for (int x = 0; x < kSide; ++x) px.push_back(render.ReadPixel(x, y).value_or(0));
    return px;
  };
  draw(false);
  std::vector<uint32_t> base = read();
  size_t copiesBefore = painter.Rotations()->Count();
  painter.SetCanvas(canvas);
  draw(true);
  std::vector<uint32_t> ours = read();
  size_t copiesAfter = painter.Rotations()->Count();
  painter.SetCanvas(nullptr);  // SDL's own blending
  draw(true);
  std::vector<uint32_t> sdl = read();

  int worst = 0, differing = 0, changed = 0;
  for (size_t i = 0; i < ours.size(); ++i) {
    changed += ours[i] != base[i];
    for (int shift = 8; shift < 32; shift += 8) {
      int d =
          std::abs(static_cast<int>((ours[i] >> shift) & 0xff) - static_cast<int>((sdl[i] >> shift) & 0xff));
      worst = std::max(worst, d);
      differing += d > 0;
    }
  }
  EXPECT_LE(worst, c.tolerance) << differing << " channels differ";
  EXPECT_GT(changed, c.pixels * c.pixels / 4);  // the drawing did land
  // Sprites come from a kept copy, made once.
  if (*c.sprite) {
    EXPECT_EQ(copiesAfter, copiesBefore + 1);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, OnTheCanvas,
    ::testing::Values(CanvasCase{"OpaqueFill", "", 40, Color::Rgba8(250, 10, 120), 0},
                      CanvasCase{"TranslucentFill", "", 40, Color::Rgba8(30, 24, 20, 200), 0},
                      CanvasCase{"FaintFill", "", 40, Color::Rgba8(255, 255, 255, 13), 0},
                      CanvasCase{"HoledSprite", "Objects/holed", 64, {1, 1, 1, 1}, 1},
                      CanvasCase{"TintedTranslucentSprite", "Objects/holed", 64, {1, 0.5f, 0.25f, 0.6f}, 1},
                      // SDL rounds its blend of translucent pixels its own way; the copies
                      // blend exactly: a few levels apart at most.
                      CanvasCase{"TranslucentSprite", "Objects/disc", 64, {1, 1, 1, 1}, 3},
                      CanvasCase{"FadedTranslucentSprite", "Objects/disc", 64, {1, 1, 1, 0.75f}, 3},
                      CanvasCase{"ScaledSprite", "Objects/disc", 90, {1, 1, 1, 1}, 3}),
    [](const auto& info) { return std::string(info.param.name); });

// The background is filled by the first drawing unless that covers the whole view itself.
TEST_F(RenderTest, TheBackgroundShowsWhereverTheFirstDrawingLeavesThrough) {
  assets.Write("Objects/holed.svg", kHoled);
  RenderOptions o;
  o.clearColor = Color::Rgba8(60, 90, 120);
  RenderSystem& render = MakeRenderer(kWidth, kHeight, o);
  const uint32_t kClear = 0x3c5a78ff;
  ObjectRef back = engine.CreateObject("back");
  auto sprite = back->AddComponent<SpriteRenderer>("Objects/blue", Vec2{40, 40});  // past the view
  Step();
  EXPECT_EQ(render.ReadPixel(160, 90), kBlue);
  EXPECT_EQ(render.ReadPixel(2, 2), kBlue);
  // A frame whose covering sprite has a hole: the hole shows the background, not the frame
  // before.
  sprite->SetSprite("Objects/holed");
  sprite->SetSize({19.2f, 19.2f});  // the hole is the middle 960 x 540 of the reference frame
  Step();
  EXPECT_EQ(render.ReadPixel(160, 90), kClear);
  EXPECT_EQ(render.ReadPixel(2, 2), uint32_t{0x20c040ff});
  // Nothing covering the view: background all round.
  sprite->SetSprite("Objects/red");
  sprite->SetSize({1, 1});
  Step();
  EXPECT_EQ(render.ReadPixel(160, 90), kRed);
  EXPECT_EQ(render.ReadPixel(2, 2), kClear);
  EXPECT_EQ(render.ReadPixel(317, 177), kClear);
}

// Each band of the frame is drawn by one thread in drawing order, so the frame is the same
// however many draw it.
TEST(DrawThreads, DrawTheSameFrame) {
  ScratchDir assets;
  assets.Write("Objects/holed.svg", kHoled);
  assets.Write("Objects/disc.svg", kDisc);
  assets.Write("Objects/red.svg", SolidSvg("#ff0000"));
  const char* sprites[] = {"Objects/holed", "Objects/disc", "Objects/red"};
  auto frame = [&](int threads) {
    Engine engine;
    engine.log().SetStderr(false);
    engine.clock().UseFixedFrameTime(1.0 / 60.0);
    engine.resources().SetRoot(assets.path());
    engine.CreateObject(Camera::kMainName)->AddComponent<Camera>();
    uint32_t seed = 12345;
    auto next = [&] {
      seed = seed * 1664525u + 1013904223u;
      return static_cast<float>(seed >> 8) / static_cast<float>(1u << 24);
    };
    for (int i = 0; i < 150; ++i) {
      // Appended rather than "x" + …, which GCC 12 at -O3 warns about falsely (-Wrestrict).
      ObjectRef o = engine.CreateObject(std::string("s").append(std::to_string(i)));
      o->SetPosition({next() * 19 - 9.5f, next() * 10 - 5, next()});
      o->SetLocalRotation(i % 3 == 0 ? next() * 360 : 0);
      auto s = o->AddComponent<SpriteRenderer>(sprites[i % 3], Vec2{0.5f + 3 * next(), 0.5f + 3 * next()});
      s->SetColor({next(), 1, next(), 0.3f + 0.7f * next()});
    }
    RenderOptions o;
    o.width = 640;
    o.height = 360;
    o.drawThreads = threads;
    RenderSystem& render = engine.AddSystem<RenderSystem>(engine, o);
    for (int i = 0; i < 3; ++i) engine.RunFrame();  // the last from kept copies only
    std::vector<uint32_t> px;
    for (int y = 0; y < o.height; ++y)
      for (int x = 0; x < o.width; ++x) px.push_back(render.ReadPixel(x, y).value_or(0));
    return px;
  };
  std::vector<uint32_t> one = frame(1);
  EXPECT_GT(std::count(one.begin(), one.end(), 0x181a20ffu), 1000);  // some background shows
  EXPECT_EQ(frame(4), one);
  EXPECT_EQ(frame(7), one);
}

TEST(TurnedSpriteCover, OnlyOpaquePixelsCover) {
  // 0: clear, 1: half, 2: opaque
  const int kAlpha[3][5] = {{2, 2, 2, 2, 0}, {2, 2, 1, 2, 2}, {0, 2, 2, 2, 2}};
  std::vector<uint32_t> pixels;
  for (const auto& row : kAlpha)
    for (int a : row) pixels.push_back(a == 0 ? 0u : a == 1 ? 0x80404040u : 0xff808080u);
  TurnedSprite picture(pixels.data(), 5, 3, 5);
  struct Case {
    PixelRect area;
    bool covered;
  } cases[] = {
      {{0, 0, 2, 2}, true},   {{3, 1, 2, 2}, true},  {{1, 0, 1, 3}, true},
      {{0, 0, 4, 1}, true},   {{1, 0, 2, 2}, false},  // a half-covered pixel
      {{0, 0, 5, 1}, false},                          // a clear one
      {{0, 0, 2, 3}, false},  {{4, 1, 2, 1}, false},  // past the edge
      {{-1, 0, 2, 1}, false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(picture.Covers(c.area), c.covered)
        << c.area.x << "," << c.area.y << " " << c.area.w << "x" << c.area.h;
  }
}

}  // namespace
}  // namespace ak::test
