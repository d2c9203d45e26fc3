#include <gtest/gtest.h>

#include "platform/ui/button.h"
#include "platform/ui/canvas.h"
#include "platform/ui/image.h"
#include "platform/ui/label.h"
#include "platform/ui/rect.h"
#include "platform/ui/ui_system.h"
#include "tests/platform/render/render_fixture.h"

namespace ak::ui {
namespace {

using test::kBlue;
using test::kGreen;
using test::kRed;

class DrawUiTest : public test::RenderTest {
 protected:
  void Make(int w, int h) {
    render = &MakeRenderer(w, h);
    engine.AddSystem<UiSystem>(engine, nullptr, render);
    canvas = engine.CreateObject("Canvas");
    canvas->AddComponent<Canvas>(CanvasMode::kScreen);
  }
  // Anchored to the screen's bottom-left corner, the pivot at the rectangle's bottom left.
  ObjectRef Panel(const std::string& name, Vec2 at, Vec2 size, ObjectRef parent = {}) {
    ObjectRef o = engine.CreateObject(name, parent ? parent : canvas);
    auto r = o->AddComponent<Rect>(size, at);
    r->SetAnchors({0, 0}, {0, 0});
    r->SetPivot({0, 0});
    return o;
  }
  // Window pixel of a screen-canvas point (reference units, y up).
  std::pair<int, int> Px(float x, float y) const {
    Vec2 p = render->View().ReferenceToWindow({x, 1080 - y});
    return {static_cast<int>(p.x), static_cast<int>(p.y)};
  }
  uint32_t At(float x, float y) const {
    auto [px, py] = Px(x, y);
    return render->ReadPixel(px, py).value_or(0);
  }

  RenderSystem* render = nullptr;
  ObjectRef canvas;
};

struct WindowCase {
  int w, h;
};

class CanvasScaling : public DrawUiTest, public ::testing::WithParamInterface<WindowCase> {};

// The same layout lands on the same part of the view in any window.
TEST_P(CanvasScaling, ReferenceLayoutFitsTheView) {
  Make(GetParam().w, GetParam().h);
  ObjectRef left = Panel("Left", {0, 0}, {960, 1080});
  left->AddComponent<Image>("Objects/red");
  ObjectRef corner = Panel("Corner", {1620, 780}, {300, 300});
  corner->AddComponent<Image>("", Color{0, 1, 0, 1});
  Step();
  EXPECT_EQ(At(480, 540), kRed);
  EXPECT_EQ(At(100, 1000), kRed);
  EXPECT_EQ(At(1800, 1000), kGreen);
  EXPECT_NE(At(1500, 1000), kGreen);
  EXPECT_NE(At(1400, 540), kRed);
}

INSTANTIATE_TEST_SUITE_P(Windows, CanvasScaling,
                         ::testing::Values(WindowCase{320, 180}, WindowCase{480, 180}, WindowCase{200, 300}));

TEST_F(DrawUiTest, FillAmountCropsTheBar) {
  Make(320, 180);
  ObjectRef bar = Panel("Bar", {0, 0}, {1920, 300});
  auto image = bar->AddComponent<Image>("Objects/blue");
  image->SetFillAmount(0.5f);
  Step();
  EXPECT_EQ(At(900, 150), kBlue);
  EXPECT_NE(At(1020, 150), kBlue);
  image->SetDirection(FillDirection::kRightToLeft);
  image->SetFillAmount(0.25f);
  Step();
  EXPECT_EQ(At(1500, 150), kBlue);
  EXPECT_NE(At(1400, 150), kBlue);
  image->SetFillAmount(3);
  EXPECT_FLOAT_EQ(image->FillAmount(), 1);
}

// Plain colour fills: a translucent one blends over what is below, and a turned panel's
// fill turns with it (unturned fills take a quicker path than turned ones).
TEST_F(DrawUiTest, PlainFillsBlendWhenTranslucentAndTurnWithTheirPanel) {
  Make(320, 180);
  Panel("Under", {0, 0}, {1920, 1080})->AddComponent<Image>("", Color{1, 0, 0, 1});
  Panel("Glass", {0, 0}, {600, 600})->AddComponent<Image>("", Color{0, 0, 1, 0.5f});
  ObjectRef turned = Panel("Turned", {1200, 300}, {400, 400});
  turned->AddComponent<Image>("", Color{0, 1, 0, 1});
  turned->SetLocalRotation(45);
  Step();
  const uint32_t glass = At(300, 300);
  EXPECT_NEAR(static_cast<int>(glass >> 24), 0x80, 2);
  EXPECT_NEAR(static_cast<int>((glass >> 8) & 0xff), 0x80, 2);
  EXPECT_EQ(At(900, 300), kRed);
  // Turned 45 degrees about its bottom-left corner, the box stands on that corner: a point
  // of the unturned box near its bottom right is now outside, one left of it inside.
  EXPECT_EQ(At(1550, 350), kRed);
  EXPECT_EQ(At(950, 583), kGreen);
  EXPECT_EQ(At(1200, 583), kGreen);
}

TEST_F(DrawUiTest, ChildrenDrawOverParentsAndHiddenOnesNot) {
  Make(320, 180);
  ObjectRef back = Panel("Back", {0, 0}, {1920, 1080});
  back->AddComponent<Image>("Objects/red");
  ObjectRef front = Panel("Front", {0, 0}, {600, 600}, back);
  front->AddComponent<Image>("Objects/green");
  Step();
  EXPECT_EQ(At(300, 300), kGreen);
  front->GetComponent<Image>()->SetEnabled(false);
  Step();
  EXPECT_EQ(At(300, 300), kRed);
  front->GetComponent<Image>()->SetEnabled(true);
  Step();
  EXPECT_EQ(At(300, 300), kGreen);
  front->SetActive(false);
  Step();
  EXPECT_EQ(At(300, 300), kRed);
}

TEST_F(DrawUiTest, DisabledButtonLooksDisabled) {
  Make(320, 180);
  ObjectRef o = Panel("Go", {0, 0}, {600, 600});
  o->AddComponent<Image>("", Color::White());
  auto button = o->AddComponent<Button>();
  Step();
  uint32_t normal = At(300, 300);
  button->SetInteractable(false);
  Step();
  uint32_t disabled = At(300, 300);
  EXPECT_EQ(normal, 0xffffffffu);
  EXPECT_LT(disabled >> 24, 200u);  // greyed and see-through over the dark clear colour
}

TEST_F(DrawUiTest, AButtonWithADisabledSpriteDrawsItAndGreysItsCaption) {
  Make(640, 360);
  ObjectRef o = Panel("Go", {0, 0}, {1920, 1080});
  o->AddComponent<Image>("Objects/red");
  auto button = o->AddComponent<Button>();
  button->SetDisabledSprite("Objects/blue");
  ObjectRef caption = engine.CreateObject("GoLabel", o);
  caption->AddComponent<Rect>(Vec2{0, 0})->SetAnchors({0, 0}, {1, 1});
  auto label = caption->AddComponent<Label>("IIIII", 600.f, Color{1, 1, 0, 1});
  auto pixels = [&](uint32_t rgb) {
    int n = 0;
    for (int y = 0; y < 360; y += 3) {
      for (int x = 0; x < 640; x += 3) n += render->ReadPixel(x, y).value_or(0) >> 8 == rgb;
    }
    return n;
  };
  Step();
  EXPECT_EQ(At(20, 20), kRed);
  EXPECT_GT(pixels(0xffff00u), 50) << "the caption in its own colour";
  button->SetInteractable(false);
  Step();
  EXPECT_EQ(At(20, 20), kBlue) << "the disabled sprite, untinted";
  EXPECT_EQ(pixels(0xffff00u), 0) << "no caption pixel keeps its colour";
  uint32_t grey = (uint32_t{Color::To8(UiSystem::kGreyedText.r)} << 16) |
                  (uint32_t{Color::To8(UiSystem::kGreyedText.g)} << 8) | Color::To8(UiSystem::kGreyedText.b);
  EXPECT_GT(pixels(grey), 50) << "the caption drawn grey";
  EXPECT_EQ(label->GetColor(), (Color{1, 1, 0, 1})) << "the label keeps the colour it was given";
  button->SetInteractable(true);
  Step();
  EXPECT_EQ(At(20, 20), kRed);
}

TEST_F(DrawUiTest, LabelDrawsTextInsideItsRectangle) {
  Make(640, 360);
  ObjectRef o = Panel("Score", {0, 0}, {1920, 540});
  auto label = o->AddComponent<Label>("88888", 300.f, Color{1, 1, 0, 1});
  auto count = [&](float x0, float x1) {
    int yellow = 0;
    auto [a, top] = Px(x0, 540);
    auto [b, bottom] = Px(x1, 0);
    for (int y = top; y < bottom; y += 2) {
      for (int x = a; x < b; x += 2) yellow += render->ReadPixel(x, y).value_or(0) >> 8 == 0xffff00u;
    }
    return yellow;
  };
  Step();
  int centred = count(0, 1920);
  EXPECT_GT(centred, 50);
  EXPECT_EQ(count(0, 300), 0);  // centred text leaves the ends empty
  label->SetAlign(HAlign::kLeft, VAlign::kMiddle);
  Step();
  EXPECT_GT(count(0, 300), 20);
  label->SetEnabled(false);  // hidden while its object stays active
  Step();
  EXPECT_EQ(count(0, 1920), 0);
  label->SetEnabled(true);
  o->SetActive(false);
  Step();
  EXPECT_EQ(count(0, 1920), 0);
  EXPECT_TRUE(Errors().empty());
}

// The outline rings every glyph in its own colour, under the text and around it, so light
// text on a light backdrop still shows its shapes; the glyphs keep their place and colour.
TEST_F(DrawUiTest, AnOutlineRingsTheGlyphsUnderTheText) {
  Make(640, 360);
  Panel("Sky", {0, 0}, {1920, 1080})->AddComponent<Image>("", Color::White());
  ObjectRef o = Panel("Wave", {0, 270}, {1920, 540});
  auto label = o->AddComponent<Label>("WAVE", 300.f, Color{1, 1, 0, 1});
  auto count = [&](uint32_t rgb) {
    int n = 0;
    auto [a, top] = Px(0, 810);
    auto [b, bottom] = Px(1920, 270);
    for (int y = top; y < bottom; ++y) {
      for (int x = a; x < b; ++x) n += render->ReadPixel(x, y).value_or(0) >> 8 == rgb;
    }
    return n;
  };
  Step();
  const int yellow = count(0xffff00u);
  EXPECT_GT(yellow, 200);
  EXPECT_EQ(count(0x0000ffu), 0);
  label->SetOutline(12, Color{0, 0, 1, 1});  // 4 window pixels at this size
  Step();
  const int blue = count(0x0000ffu);
  EXPECT_GT(blue, yellow / 4);  // a ring around every stroke
  // The ring lies under the glyphs: they are as many as before, give or take their smoothed edge.
  EXPECT_NEAR(count(0xffff00u), yellow, yellow / 10);
  label->SetOutline(0);
  Step();
  EXPECT_EQ(count(0x0000ffu), 0);
  EXPECT_TRUE(Errors().empty());
}

}  // namespace
}  // namespace ak::ui
