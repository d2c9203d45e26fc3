#include <gtest/gtest.h>

#include "platform/render/sprite_renderer.h"
#include "platform/render/viewport.h"
#include "tests/platform/render/render_fixture.h"

namespace ak::test {
namespace {

struct FitCase {
  int w, h;
  float scale;
  Vec2 offset;
};

class Fit : public ::testing::TestWithParam<FitCase> {};

TEST_P(Fit, KeepsTheViewWholeAndUnstretched) {
  const FitCase& c = GetParam();
  Viewport v = FitView(c.w, c.h);
  EXPECT_FLOAT_EQ(v.scale, c.scale);
  EXPECT_NEAR(v.offset.x, c.offset.x, 1e-3);
  EXPECT_NEAR(v.offset.y, c.offset.y, 1e-3);
  // Corners of the reference frame land on the view's corners, and map back.
  Vec2 br = v.ReferenceToWindow({1920, 1080});
  EXPECT_NEAR(br.x, c.offset.x + 1920 * c.scale, 1e-2);
  Vec2 back = v.WindowToReference({c.w / 2.f, c.h / 2.f});
  EXPECT_NEAR(back.x, 960, 1e-2);
  EXPECT_NEAR(back.y, 540, 1e-2);
}

INSTANTIATE_TEST_SUITE_P(
    Windows, Fit,
    ::testing::Values(FitCase{1920, 1080, 1, {0, 0}}, FitCase{1280, 720, 2 / 3.f, {0, 0}},
                      FitCase{1000, 1000, 1000 / 1920.f, {0, 218.75f}},  // bars above, below
                      FitCase{2400, 1080, 1, {240, 0}},                  // bars at the sides
                      FitCase{2340, 1080, 1, {210, 0}}));                // a tall phone

TEST_F(RenderTest, LetterboxBarsAreBlackAndTheViewIsCentred) {
  RenderSystem& render = MakeRenderer(320, 320);
  ObjectRef o = engine.CreateObject("block");
  o->AddComponent<SpriteRenderer>("Objects/red", Vec2{40, 40});  // far larger than the view
  Step();
  EXPECT_EQ(render.ReadPixel(160, 10), uint32_t{0x000000ff});   // bar above
  EXPECT_EQ(render.ReadPixel(160, 310), uint32_t{0x000000ff});  // bar below
  EXPECT_EQ(render.ReadPixel(160, 160), kRed);
  EXPECT_EQ(render.ReadPixel(5, 100), kRed);  // the view reaches the sides
  // A window pixel maps into the reference frame through the bars.
  Vec2 top = render.WindowToReference({0, 70});
  EXPECT_NEAR(top.x, 0, 1e-3);
  EXPECT_NEAR(top.y, 0, 1e-3);
}

TEST_F(RenderTest, ExpandShowsMoreWorldInsteadOfBars) {
  RenderOptions o;
  o.fit = ViewFit::kExpand;
  RenderSystem& render = MakeRenderer(480, 180, o);  // 3:1, the 16:9 view in the middle 320
  ObjectRef o1 = engine.CreateObject("wide");
  o1->AddComponent<SpriteRenderer>("Objects/red", Vec2{40, 40});
  Step();
  EXPECT_EQ(render.ReadPixel(5, 90), kRed);  // past the view's left edge, still world
  EXPECT_EQ(render.ReadPixel(240, 90), kRed);
  // The same world point lands on the same place relative to the view's centre.
  EXPECT_FLOAT_EQ(render.View().scale, 1 / 6.f);
  EXPECT_FLOAT_EQ(render.View().offset.x, 80);
}

}  // namespace
}  // namespace ak::test
