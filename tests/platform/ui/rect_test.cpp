/*
 * Checks how a rectangle's anchors, pivot, size and position turn into a place on the canvas, and
 * how screen points are converted to and from it. The fixture makes a screen canvas, and Add hangs
 * a rectangle under a given parent, so that layouts can be nested. Layout and world positions have
 * y up, while screen points have y down from the top left, so y is flipped in each conversion.
 * Conversions give an optional, which is empty when no answer exists, so it is tested before it is
 * read.
 */
#include <gtest/gtest.h>

#include "platform/render/camera.h"
#include "platform/ui/canvas.h"
#include "platform/ui/rect.h"
#include "tests/support/test_engine.h"

namespace ak::ui {
namespace {

constexpr float kEps = 1e-3f;

class RectTest : public test::TestEngine {
 protected:
  RectTest() {
    canvas = engine.CreateObject("Canvas");
    canvas->AddComponent<Canvas>(CanvasMode::kScreen);
  }
  Ref<Rect> Add(ObjectRef parent, Vec2 size, Vec2 anchorMin, Vec2 anchorMax, Vec2 pivot, Vec2 pos) {
    ObjectRef o = engine.CreateObject("r", parent);
    auto r = o->AddComponent<Rect>(size, pos);
    r->SetAnchors(anchorMin, anchorMax);
    r->SetPivot(pivot);
    return r;
  }
  ObjectRef canvas;
};

struct LayoutCase {
  const char* name;
  Vec2 anchorMin, anchorMax, pivot, position, size;
  Vec2 expectSize;
  Vec2 expectWorld;  // the pivot on the screen canvas: reference pixels from the bottom left, y up
};

class Layout : public RectTest, public ::testing::WithParamInterface<LayoutCase> {};

// Under a 400x200 panel whose bottom-left corner sits at (100, 50) of the screen.
TEST_P(Layout, AnchorsPivotAndPosition) {
  const LayoutCase& c = GetParam();
  Ref<Rect> panel = Add(canvas, {400, 200}, {0, 0}, {0, 0}, {0, 0}, {100, 50});
  Ref<Rect> r = Add(panel->Object(), c.size, c.anchorMin, c.anchorMax, c.pivot, c.position);
  EXPECT_NEAR(r->Size().x, c.expectSize.x, kEps);
  EXPECT_NEAR(r->Size().y, c.expectSize.y, kEps);
  Vec3 w = r->WorldPosition();
  EXPECT_NEAR(w.x, c.expectWorld.x, kEps);
  EXPECT_NEAR(w.y, c.expectWorld.y, kEps);
}

// The size is the anchors' span of the parent plus the given size: Stretched spans all of 400x200,
// so -20 and -10 leave 380x190. The pivot lands at the panel's corner plus the anchor point plus
// the position: TopRightCorner is at (100 + 400, 50 + 200). Where the anchors differ, the pivot
// chooses the point between them: 0 takes the left one, so StretchedWidthPivotLeft has x = 100 + 0
// + 5.
INSTANTIATE_TEST_SUITE_P(
    Cases, Layout,
    ::testing::Values(
        LayoutCase{
            "CentreAnchor", {.5f, .5f}, {.5f, .5f}, {.5f, .5f}, {0, 0}, {50, 20}, {50, 20}, {300, 150}},
        LayoutCase{"CentreAnchorOffset",
                   {.5f, .5f},
                   {.5f, .5f},
                   {.5f, .5f},
                   {10, -5},
                   {50, 20},
                   {50, 20},
                   {310, 145}},
        LayoutCase{"TopRightCorner", {1, 1}, {1, 1}, {1, 1}, {0, 0}, {50, 20}, {50, 20}, {500, 250}},
        LayoutCase{"Stretched", {0, 0}, {1, 1}, {.5f, .5f}, {0, 0}, {-20, -10}, {380, 190}, {300, 150}},
        LayoutCase{
            "StretchedWidthPivotLeft", {0, .5f}, {1, .5f}, {0, .5f}, {5, 0}, {0, 30}, {400, 30}, {105, 150}},
        LayoutCase{
            "BottomLeftPivotTopRight", {0, 0}, {0, 0}, {1, 1}, {60, 40}, {60, 40}, {60, 40}, {160, 90}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(RectTest, ScreenCanvasIsTheReferenceFrame) {
  Ref<Rect> root = canvas->GetComponent<Rect>();
  ASSERT_TRUE(root);  // the canvas brings its own
  EXPECT_EQ(root->Size(), (Vec2{1920, 1080}));
  EXPECT_NEAR(root->WorldPosition().x, 960, kEps);
  EXPECT_NEAR(root->WorldPosition().y, 540, kEps);
}

TEST_F(RectTest, SetWorldPositionMovesOnlyThroughTheAnchoredPosition) {
  Ref<Rect> panel = Add(canvas, {400, 200}, {0, 0}, {0, 0}, {0, 0}, {100, 50});
  panel->object().SetLocalScale({2, 2});
  Ref<Rect> r = Add(panel->Object(), {10, 10}, {.5f, .5f}, {.5f, .5f}, {.5f, .5f}, {0, 0});
  Vec3 before = r->WorldPosition();
  // The target is given in world units, so the move has to be divided by the panel's scale of 2
  // before it is stored as an anchored position.
  r->SetWorldPosition({before.x + 50, before.y, before.z});
  EXPECT_NEAR(r->WorldPosition().x, before.x + 50, kEps);
  EXPECT_NEAR(r->WorldPosition().y, before.y, kEps);
  EXPECT_NEAR(r->AnchoredPosition().x, 25, kEps);  // the parent doubles it
}

TEST_F(RectTest, RotationTurnsAboutThePivot) {
  Ref<Rect> r = Add(canvas, {100, 20}, {0, 0}, {0, 0}, {0, .5f}, {500, 500});
  // A marker without size at the middle of the right edge, 100 from the pivot on the left edge.
  // The quarter turn takes it from (600, 500) to (500, 600), so positive angles turn anticlockwise
  // with y up.
  Ref<Rect> tip = Add(r->Object(), {0, 0}, {1, .5f}, {1, .5f}, {.5f, .5f}, {0, 0});
  r->object().SetLocalRotation(90);
  EXPECT_NEAR(tip->WorldPosition().x, 500, kEps);
  EXPECT_NEAR(tip->WorldPosition().y, 600, kEps);
}

struct ScreenCase {
  const char* name;
  Vec2 screen;  // reference frame, y down
  Vec2 local;   // relative to the pivot, y up
};

class ScreenToLocal : public RectTest, public ::testing::WithParamInterface<ScreenCase> {};

// A 200x100 rectangle, centred pivot, at the middle of the screen.
TEST_P(ScreenToLocal, ScreenCanvas) {
  Ref<Rect> r = Add(canvas, {200, 100}, {.5f, .5f}, {.5f, .5f}, {.5f, .5f}, {0, 0});
  auto local = ScreenToRectLocal(*r, GetParam().screen);
  ASSERT_TRUE(local);
  EXPECT_NEAR(local->x, GetParam().local.x, kEps);
  EXPECT_NEAR(local->y, GetParam().local.y, kEps);
}

// The rectangle covers 860 to 1060 by 490 to 590 on screen. FarOutside shows that a point beyond
// it is still converted, neither refused nor clamped: (0 - 960, 540 - 0).
INSTANTIATE_TEST_SUITE_P(Cases, ScreenToLocal,
                         ::testing::Values(ScreenCase{"Centre", {960, 540}, {0, 0}},
                                           ScreenCase{"TopRightCorner", {1060, 490}, {100, 50}},
                                           ScreenCase{"BelowLeft", {860, 590}, {-100, -50}},
                                           ScreenCase{"FarOutside", {0, 0}, {-960, 540}}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(RectTest, WorldCanvasThroughTheCamera) {
  ObjectRef cam = engine.CreateObject(Camera::kMainName);
  cam->AddComponent<Camera>();
  cam->SetPosition({2, 0, 0});
  ObjectRef world = engine.CreateObject("Bar");
  world->AddComponent<Canvas>(CanvasMode::kWorld);
  world->SetPosition({3, 1, 0});
  world->SetLocalScale({0.01f, 0.01f});  // 100 canvas units a world unit
  world->GetComponent<Rect>()->SetSize({200, 50});
  Ref<Rect> root = world->GetComponent<Rect>();
  // World (3, 1) is 1 unit right and 1 up of the camera: 100 reference pixels each way.
  auto centre = RectCentreOnScreen(*root);
  ASSERT_TRUE(centre);
  EXPECT_NEAR(centre->x, 1060, kEps);
  EXPECT_NEAR(centre->y, 440, kEps);
  // 50 reference pixels right of the centre is half a world unit, and 0.5 / 0.01 makes 50 canvas
  // units.
  auto local = ScreenToRectLocal(*root, {1110, 440});
  ASSERT_TRUE(local);
  EXPECT_NEAR(local->x, 50, kEps);
  EXPECT_NEAR(local->y, 0, kEps);
}

TEST_F(RectTest, ConversionFailsWhenItCannotBeDone) {
  // No canvas above it.
  ObjectRef loose = engine.CreateObject("loose");
  Ref<Rect> orphan = loose->AddComponent<Rect>(Vec2{10, 10});
  EXPECT_FALSE(ScreenToRectLocal(*orphan, {0, 0}));
  // A world canvas with no camera anywhere.
  ObjectRef world = engine.CreateObject("world");
  world->AddComponent<Canvas>(CanvasMode::kWorld);
  EXPECT_FALSE(ScreenToRectLocal(*world->GetComponent<Rect>(), {0, 0}));
  // Collapsed to nothing by its scale.
  Ref<Rect> flat = Add(canvas, {10, 10}, {.5f, .5f}, {.5f, .5f}, {.5f, .5f}, {0, 0});
  flat->object().SetLocalScale({0, 1});
  // At x scale 0 every local x falls on the same spot, so there is no way back to a single one.
  // The point is the rectangle's own centre, and the canvas converts the same point below, so the
  // scale alone makes this fail.
  EXPECT_FALSE(ScreenToRectLocal(*flat, {960, 540}));
  EXPECT_TRUE(ScreenToRectLocal(*canvas->GetComponent<Rect>(), {960, 540}));
}

}  // namespace
}  // namespace ak::ui
