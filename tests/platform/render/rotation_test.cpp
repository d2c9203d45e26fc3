#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <numbers>
#include <sstream>

#include "platform/render/rotation_cache.h"
#include "platform/render/sprite_renderer.h"
#include "platform/render/world_matrix.h"
#include "tests/platform/render/render_fixture.h"

namespace ak::test {
namespace {

// 50 x 20 with a colour per quarter, so a turn, a flip or a mirror that went wrong shows.
const char* kQuarters =
    "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"50\" height=\"20\" viewBox=\"0 0 50 20\">"
    "<rect x=\"0\" y=\"0\" width=\"25\" height=\"10\" fill=\"#ff0000\"/>"
    "<rect x=\"25\" y=\"0\" width=\"25\" height=\"10\" fill=\"#0000ff\"/>"
    "<rect x=\"0\" y=\"10\" width=\"25\" height=\"10\" fill=\"#00ff00\"/>"
    "<rect x=\"25\" y=\"10\" width=\"25\" height=\"10\" fill=\"#ffffff\"/></svg>";
constexpr uint32_t kBackground = 0x181a20ff;

struct TurnCase {
  const char* name;
  float degrees;
  bool flipX, flipY;
  bool mirroredParent;
  Color tint;
};

void PrintTo(const TurnCase& c, std::ostream* os) {
  *os << c.name;
}

class RotatedSprite : public RenderTest, public ::testing::WithParamInterface<TurnCase> {};

// The exact colour at a point of the sprite's own frame (centred, y up), with the channels a
// tint of 0 or 1 leaves.
uint32_t QuarterAt(float x, float y, const TurnCase& c) {
  if (c.flipX) x = -x;
  if (c.flipY) y = -y;
  uint32_t rgb = y > 0 ? (x < 0 ? 0xff0000u : 0x0000ffu) : (x < 0 ? 0x00ff00u : 0xffffffu);
  uint32_t keep = (c.tint.r > 0 ? 0xff0000u : 0) | (c.tint.g > 0 ? 0xff00u : 0) | (c.tint.b > 0 ? 0xffu : 0);
  return ((rgb & keep) << 8) | 0xff;
}

// Every pixel whose centre lies more than a pixel from the exact sprite's edges (and from
// its quarters' borders) shows what the exact rotation puts there.
TEST_P(RotatedSprite, LandsWithinAPixelOfTheExactRotation) {
  const TurnCase& c = GetParam();
  assets.Write("Objects/quarters.svg", kQuarters);
  RenderSystem& render = MakeRenderer();
  ObjectRef parent = engine.CreateObject("parent");
  parent->SetPosition({0.31f, -0.17f, 0});
  if (c.mirroredParent) parent->SetLocalScale({-1, 1});
  ObjectRef o = engine.CreateObject("quarters");
  o->SetParent(parent, false);
  o->SetLocalRotation(c.degrees);
  auto sprite = o->AddComponent<SpriteRenderer>("Objects/quarters", Vec2{3, 1.2f});  // 50 x 20 pixels
  sprite->SetFlipX(c.flipX);
  sprite->SetFlipY(c.flipY);
  sprite->SetColor(c.tint);
  Step();
  ASSERT_NE(render.GetPainter()->Rotations(), nullptr);
  EXPECT_GT(render.GetPainter()->Rotations()->Count(), 0u);

  Affine2 toWindow = render.WorldToWindow(*camera->GetComponent<Camera>()) * LocalToWorldMatrix(*o);
  Affine2 toLocal = toWindow.Inverse();
  float pixelsPerUnit = toWindow.ApplyVector({1, 0}).Length();
  const float hw = 1.5f, hh = 0.6f, margin = 1.0f / pixelsPerUnit;
  int inside = 0, outside = 0, wrong = 0;
  std::ostringstream first;
  for (int py = 0; py < kHeight; ++py) {
    for (int px = 0; px < kWidth; ++px) {
      Vec2 l = toLocal.Apply({px + 0.5f, py + 0.5f});
      float ex = std::fabs(l.x) - hw, ey = std::fabs(l.y) - hh;
      uint32_t expected;
      if (ex < -margin && ey < -margin && std::fabs(l.x) > margin && std::fabs(l.y) > margin) {
        expected = QuarterAt(l.x, l.y, c);
        ++inside;
      } else if (std::hypot(std::max(ex, 0.f), std::max(ey, 0.f)) > margin) {
        expected = kBackground;
        ++outside;
      } else {
        continue;
      }
      uint32_t got = render.ReadPixel(px, py).value_or(0);
      if (got != expected && wrong++ == 0) {
        first << "pixel " << px << "," << py << ": " << std::hex << got << " not " << expected;
      }
    }
  }
  EXPECT_EQ(wrong, 0) << first.str();
  EXPECT_GT(inside, 700);  // of the 1000 the sprite covers
  EXPECT_GT(outside, 50000);
}

INSTANTIATE_TEST_SUITE_P(Cases, RotatedSprite,
                         ::testing::Values(TurnCase{"Thirty", 30, false, false, false, {}},
                                           TurnCase{"Oblique", 137.3f, false, false, false, {}},
                                           TurnCase{"Clockwise", -75, false, false, false, {}},
                                           TurnCase{"QuarterTurn", 90, false, false, false, {}},
                                           TurnCase{"FlippedX", 200, true, false, false, {}},
                                           TurnCase{"FlippedY", 45, false, true, false, {}},
                                           TurnCase{"FlippedBoth", 12, true, true, false, {}},
                                           TurnCase{"MirroredParent", 60, false, false, true, {}},
                                           TurnCase{"Tinted", 10, false, false, false, {0, 1, 1, 1}}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(RenderTest, TurnedSpriteStaysOutOfTheLetterboxBars) {
  RenderSystem& render = MakeRenderer(320, 320);  // bars above y 70 and below y 250
  ObjectRef o = engine.CreateObject("block");
  o->SetPosition({0, 5.4f, 0});  // centred on the top bar's edge
  o->SetLocalRotation(30);
  o->AddComponent<SpriteRenderer>("Objects/red", Vec2{6, 6});  // 100 pixels across
  Step();
  EXPECT_GT(render.GetPainter()->Rotations()->Count(), 0u);
  for (int x : {130, 160, 190}) {
    EXPECT_EQ(render.ReadPixel(x, 66), uint32_t{0x000000ff}) << x;
    EXPECT_EQ(render.ReadPixel(x, 74), kRed) << x;
  }
}

TEST(RotationSteps, MoveACornerUnderHalfAPixel) {
  for (int w = 1; w <= 320; w += 7) {
    for (int h = 1; h <= 320; h += 11) {
      int n = RotationCache::Steps(w, h);
      if (n == 0) continue;
      EXPECT_EQ(n % 4, 0) << w << "x" << h;  // right angles are steps
      EXPECT_LE(0.5 * std::hypot(w, h) * std::numbers::pi / n, 0.5) << w << "x" << h;
    }
  }
  EXPECT_GT(RotationCache::Steps(40, 40), 0);
  EXPECT_EQ(RotationCache::Steps(1000, 1000), 0);  // too large: drawn with the plain rotation
  EXPECT_EQ(RotationCache::Steps(0, 10), 0);
}

TEST_F(RenderTest, TurnedCopiesStayUnderTheirMemoryBound) {
  RenderSystem& render = MakeRenderer();
  RotationCache& cache = *render.GetPainter()->Rotations();
  constexpr size_t kBound = 256 << 10;
  constexpr int kLongAgo = 1 << 20;  // ends a frame without dropping copies for their age
  cache.SetMaxBytes(kBound);
  size_t most = 0;
  int asked = 0;
  for (int size = 8; size <= 116; size += 6) {
    TexturePtr t = render.Textures()->Get("Objects/red", size, size);
    for (int degrees = 0; degrees < 360; degrees += 3, ++asked) {
      ASSERT_NE(cache.Get(*t, {0, 0, size, size}, size, size, degrees + 0.4, degrees % 2 == 0, false),
                nullptr)
          << size << " at " << degrees;
      most = std::max(most, cache.Bytes());
      cache.Trim(kLongAgo);
    }
  }
  EXPECT_GT(asked, 2000);
  EXPECT_LE(most, kBound);
  EXPECT_GT(most, kBound / 2);  // the bound, not something smaller, is what held it
  // The copy drawn last is kept and found again.
  TexturePtr last = render.Textures()->Get("Objects/red", 116, 116);
  auto again = cache.Get(*last, {0, 0, 116, 116}, 116, 116, 357.4, false, false);
  EXPECT_EQ(cache.Get(*last, {0, 0, 116, 116}, 116, 116, 357.4, false, false), again);
  // A copy larger than the whole bound is not made; copies not drawn for a while go.
  cache.SetMaxBytes(1 << 10);
  EXPECT_EQ(cache.Get(*last, {0, 0, 116, 116}, 116, 116, 30, false, false), nullptr);
  EXPECT_LE(cache.Bytes(), size_t{1 << 10});
  cache.SetMaxBytes(kBound);
  ASSERT_NE(cache.Get(*last, {0, 0, 20, 20}, 20, 20, 30, false, false), nullptr);
  cache.Trim(0);
  EXPECT_EQ(cache.Count(), 0u);
  EXPECT_EQ(cache.Bytes(), 0u);
}

// A frame makes only its share of new copies; the rest are drawn directly meanwhile and
// made in the frames after.
TEST_F(RenderTest, AFrameMakesOnlyItsShareOfNewCopies) {
  RenderSystem& render = MakeRenderer();
  RotationCache& cache = *render.GetPainter()->Rotations();
  TexturePtr t = render.Textures()->Get("Objects/red", 30, 30);
  auto ask = [&](int degrees) { return cache.Get(*t, {0, 0, 30, 30}, 30, 30, degrees, false, false); };
  const int kAngles = RotationCache::kNewPerFrame + 5;  // 5-degree steps: each its own copy
  int made = 0;
  for (int i = 0; i < kAngles; ++i) made += ask(i * 5) != nullptr;
  EXPECT_EQ(made, RotationCache::kNewPerFrame);
  EXPECT_NE(ask(0), nullptr);  // one already made is still drawn from the cache
  cache.Trim();
  for (int i = 0; i < kAngles; ++i) EXPECT_NE(ask(i * 5), nullptr) << i * 5;
  EXPECT_EQ(cache.Count(), static_cast<size_t>(kAngles));
}

}  // namespace
}  // namespace ak::test
