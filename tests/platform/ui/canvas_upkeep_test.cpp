// The canvases and their elements are kept from frame to frame rather than found again:
// each kind of change to a canvas or its tree must still show on the next frame.
#include <gtest/gtest.h>

#include <tuple>

#include "platform/ui/canvas.h"
#include "platform/ui/image.h"
#include "platform/ui/rect.h"
#include "platform/ui/ui_system.h"
#include "tests/platform/render/render_fixture.h"

namespace ak::ui {
namespace {

using test::kBlue;
using test::kGreen;
using test::kRed;

class CanvasUpkeepTest : public test::RenderTest {
 protected:
  void SetUp() override { render = &MakeRenderer(320, 180); }
  void MakeUi() { ui = &engine.AddSystem<UiSystem>(engine, nullptr, render); }
  ObjectRef Screen(const std::string& name, int order = 0) {
    ObjectRef o = engine.CreateObject(name);
    o->AddComponent<Canvas>(CanvasMode::kScreen, order);
    return o;
  }
  // Bottom-left anchored and pivoted, a plain block of `color`.
  ObjectRef Block(ObjectRef parent, Vec2 at, Vec2 size, Color color) {
    ObjectRef o = engine.CreateObject("Block", parent);
    auto r = o->AddComponent<Rect>(size, at);
    r->SetAnchors({0, 0}, {0, 0});
    r->SetPivot({0, 0});
    o->AddComponent<Image>("", color);
    return o;
  }
  uint32_t At(float x, float y) const {
    Vec2 p = render->View().ReferenceToWindow({x, 1080 - y});
    return render->ReadPixel(static_cast<int>(p.x), static_cast<int>(p.y)).value_or(0);
  }
  std::vector<std::string> Order() const {
    std::vector<std::string> names;
    for (const ObjectRef& o : ui->CanvasOrder()) names.push_back(o->Name());
    return names;
  }

  RenderSystem* render = nullptr;
  UiSystem* ui = nullptr;
};

using Names = std::vector<std::string>;

TEST_F(CanvasUpkeepTest, OrderFollowsModeSortOrderCreationAndLife) {
  // The system finds a canvas made before it.
  Screen("Early");
  MakeUi();
  ObjectRef a = Screen("A", 1), b = Screen("B", 0), c = Screen("C", 1);
  ObjectRef w = engine.CreateObject("World");
  w->AddComponent<Canvas>(CanvasMode::kWorld, 5);
  EXPECT_EQ(Order(), (Names{"World", "Early", "B", "A", "C"}));
  a->GetComponent<Canvas>()->SetSortOrder(2);
  EXPECT_EQ(Order(), (Names{"World", "Early", "B", "C", "A"}));
  // Back to a tie: creation decides, not the order it had.
  a->GetComponent<Canvas>()->SetSortOrder(1);
  EXPECT_EQ(Order(), (Names{"World", "Early", "B", "A", "C"}));
  w->GetComponent<Canvas>()->SetMode(CanvasMode::kScreen);
  EXPECT_EQ(Order(), (Names{"Early", "B", "A", "C", "World"}));
  b->SetActive(false);
  EXPECT_EQ(Order(), (Names{"Early", "A", "C", "World"}));
  b->SetActive(true);
  engine.Destroy(c);
  Step();
  EXPECT_EQ(Order(), (Names{"Early", "B", "A", "World"}));
}

TEST_F(CanvasUpkeepTest, CanvasMadeInactiveDrawsOnceActivated) {
  MakeUi();
  ObjectRef holder = engine.CreateObject("Holder");
  holder->SetActive(false);
  ObjectRef canvas = engine.CreateObject("Late", holder);
  canvas->AddComponent<Canvas>(CanvasMode::kScreen);
  Block(canvas, {0, 0}, {600, 600}, {0, 1, 0, 1});
  Step();
  EXPECT_NE(At(300, 300), kGreen);
  holder->SetActive(true);
  Step();
  EXPECT_EQ(At(300, 300), kGreen);
}

// Moved, resized, re-parented, hidden, given and stripped of its image: each shows at once.
TEST_F(CanvasUpkeepTest, EachChangeOfTheTreeShowsOnTheNextFrame) {
  MakeUi();
  ObjectRef canvas = Screen("Canvas");
  ObjectRef left = Block(canvas, {0, 0}, {960, 1080}, {1, 0, 0, 1});
  ObjectRef right = Block(canvas, {960, 0}, {960, 1080}, {0, 0, 1, 1});
  ObjectRef box = Block(left, {100, 100}, {200, 200}, {0, 1, 0, 1});
  Step();
  EXPECT_EQ(At(200, 200), kGreen);
  EXPECT_EQ(At(1160, 200), kBlue);
  uint64_t lookups = canvas->GetComponent<Canvas>()->ElementLookups();
  Step(3);
  EXPECT_EQ(canvas->GetComponent<Canvas>()->ElementLookups(), lookups);  // nothing changed

  box->GetComponent<Rect>()->SetAnchoredPosition({500, 100});
  Step();
  EXPECT_EQ(At(200, 200), kRed);
  EXPECT_EQ(At(600, 200), kGreen);

  box->GetComponent<Rect>()->SetSize({200, 800});
  Step();
  EXPECT_EQ(At(600, 800), kGreen);

  box->SetParent(right, false);
  Step();
  EXPECT_EQ(At(600, 200), kRed);
  EXPECT_EQ(At(1560, 800), kGreen);

  // The parent's size reaches a child stretched across it.
  box->GetComponent<Rect>()->SetAnchors({0, 0}, {1, 1});
  box->GetComponent<Rect>()->SetSize({0, 0});
  box->GetComponent<Rect>()->SetAnchoredPosition({0, 0});
  Step();
  EXPECT_EQ(At(1000, 100), kGreen);
  right->GetComponent<Rect>()->SetSize({480, 1080});
  Step();
  EXPECT_EQ(At(1400, 100), kGreen);
  EXPECT_NE(At(1500, 100), kGreen);

  box->SetActive(false);
  Step();
  EXPECT_EQ(At(1000, 100), kBlue);
  box->SetActive(true);
  engine.Destroy(*box->GetComponent<Image>());
  Step(2);
  EXPECT_EQ(At(1000, 100), kBlue);
  box->AddComponent<Image>("", Color{0, 1, 0, 1});
  Step();
  EXPECT_EQ(At(1000, 100), kGreen);

  engine.Destroy(box);
  Step(2);
  EXPECT_EQ(At(1000, 100), kBlue);
}

// A full opaque bar hides its track entirely; a partial or see-through one does not.
TEST_F(CanvasUpkeepTest, BarOverItsTrackShowsTheTrackOnlyWhereUncovered) {
  MakeUi();
  ObjectRef canvas = Screen("Canvas");
  Block(canvas, {0, 0}, {1920, 1080}, {0, 0, 1, 1});
  // Centred on the screen, as a bar sits on its canvas: x 460 to 1460.
  ObjectRef track = engine.CreateObject("Track", canvas);
  track->AddComponent<Rect>(Vec2{1000, 500});
  track->AddComponent<Image>("", Color{1, 0, 0, 0.5f});
  ObjectRef bar = engine.CreateObject("Bar", track);
  auto rect = bar->AddComponent<Rect>(Vec2{0, 0});
  rect->SetAnchors({0, 0}, {1, 1});
  auto fill = bar->AddComponent<Image>("", Color{0, 1, 0, 1});
  Step();
  EXPECT_EQ(At(500, 540), kGreen);
  EXPECT_EQ(At(1400, 540), kGreen);
  fill->SetColor({0, 1, 0, 0.5f});
  Step();
  uint32_t both = At(500, 540);
  EXPECT_NEAR(static_cast<int>(both >> 24), 0x40, 2);           // the track's red, half covered
  EXPECT_NEAR(static_cast<int>((both >> 16) & 0xff), 0x80, 2);  // the bar's green
  fill->SetColor({0, 1, 0, 1});
  rect->SetAnchors({0, 0}, {0.5f, 1});
  Step();
  EXPECT_EQ(At(500, 540), kGreen);
  uint32_t uncovered = At(1400, 540);  // the track's red half over the blue
  EXPECT_NEAR(static_cast<int>(uncovered >> 24), 0x80, 2);
  EXPECT_NEAR(static_cast<int>((uncovered >> 8) & 0xff), 0x80, 2);
}

// The layout computed from the parent's result is the one the rectangle answers itself.
TEST_F(CanvasUpkeepTest, LayoutFromTheParentMatchesTheRectanglesOwn) {
  MakeUi();
  ObjectRef canvas = Screen("Canvas");
  ObjectRef mid = engine.CreateObject("Mid", canvas);
  auto midRect = mid->AddComponent<Rect>(Vec2{300, 120}, Vec2{40, -25});
  midRect->SetAnchors({0.1f, 0.2f}, {0.7f, 0.9f});
  midRect->SetPivot({0.3f, 0.6f});
  mid->SetLocalRotation(17);
  mid->SetLocalScale({1.5f, 0.75f});
  ObjectRef leaf = engine.CreateObject("Leaf", mid);
  auto leafRect = leaf->AddComponent<Rect>(Vec2{-20, 35}, Vec2{7, 9});
  leafRect->SetAnchors({0.25f, 0}, {1, 0.5f});
  leafRect->SetPivot({1, 0});

  Rect::Layout root = canvas->GetComponent<Rect>()->LayOut(nullptr, canvas->GetComponent<Canvas>().Get());
  Rect::Layout m = midRect->LayOut(&root, nullptr);
  Rect::Layout l = leafRect->LayOut(&m, nullptr);
  for (auto [layout, rect] : {std::pair{m, midRect}, {l, leafRect}}) {
    EXPECT_EQ(layout.box, rect->LocalBox());
    Affine2 own = rect->LocalToCanvas();
    EXPECT_EQ(std::tie(layout.toCanvas.a, layout.toCanvas.b, layout.toCanvas.c, layout.toCanvas.d,
                       layout.toCanvas.tx, layout.toCanvas.ty),
              std::tie(own.a, own.b, own.c, own.d, own.tx, own.ty));
  }
}

}  // namespace
}  // namespace ak::ui
