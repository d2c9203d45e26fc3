/*
 * Feeds hand-made pointer events to the UI system and checks which control gets them and how
 * buttons, sliders and popups answer. The fixture builds a screen canvas on a test engine; a test
 * places rectangles on it, adds a control or a recording component, sends events through Dispatch
 * and then reads what was recorded or the control's state. Pointer positions are in the 1920x1080
 * reference frame with y down, while the rectangles are laid out with y up. A press picks the
 * control, and later moves and the release with the same pointer id go to it wherever they happen.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/ui/button.h"
#include "platform/ui/canvas.h"
#include "platform/ui/image.h"
#include "platform/ui/modal.h"
#include "platform/ui/rect.h"
#include "platform/ui/slider.h"
#include "platform/ui/ui_system.h"
#include "tests/support/test_engine.h"

namespace ak::ui {
namespace {

using Kind = PointerEvent::Kind;

// Records what reaches it, to see where pointer events go.
class Recorder : public Component, public PointerHandler {
 public:
  std::vector<std::string> seen;
  void OnPointerDown(const PointerEvent& e) override { seen.push_back("down " + Where(e)); }
  void OnPointerDrag(const PointerEvent& e) override { seen.push_back("drag " + Where(e)); }
  void OnPointerUp(const PointerEvent& e) override { seen.push_back("up " + Where(e)); }
  // Cuts the coordinates to whole numbers so that an expected event is plain text: (210, 190)
  // becomes "210,190".
  static std::string Where(const PointerEvent& e) {
    return std::to_string(static_cast<int>(e.position.x)) + "," +
           std::to_string(static_cast<int>(e.position.y));
  }
};

class ControlsTest : public test::TestEngine {
 protected:
  // No renderer is needed: events go straight into Dispatch and the tests read objects, not
  // pixels.
  ControlsTest() : ui(engine.AddSystem<UiSystem>(engine, nullptr, nullptr)) {
    canvas = engine.CreateObject("Canvas");
    canvas->AddComponent<Canvas>(CanvasMode::kScreen);
  }
  // A rectangle centred at reference point (x, y), y down.
  ObjectRef Place(const std::string& name, float x, float y, Vec2 size, ObjectRef parent = {}) {
    ObjectRef o = engine.CreateObject(name, parent ? parent : canvas);
    auto r = o->AddComponent<Rect>(size);
    r->SetAnchors({0, 0}, {0, 0});
    // The anchor is the canvas's bottom-left corner and y grows upwards from it, so 200 from the
    // top becomes 880.
    r->SetAnchoredPosition({x, 1080 - y});
    return o;
  }
  void Send(Kind kind, float x, float y, int id = 0) { ui.Dispatch({kind, {x, y}, id}); }

  UiSystem& ui;
  ObjectRef canvas;
};

TEST_F(ControlsTest, DragAndReleaseGoToThePressedControl) {
  ObjectRef a = Place("A", 200, 200, {100, 100});
  ObjectRef b = Place("B", 600, 200, {100, 100});
  auto ra = a->AddComponent<Recorder>();
  auto rb = b->AddComponent<Recorder>();
  Send(Kind::kMove, 200, 200);  // hovering is not a drag
  // A covers 150 to 250 both ways, so this is inside it but off its centre; the record must show
  // the pointer's own position.
  Send(Kind::kDown, 210, 190);
  Send(Kind::kMove, 600, 200);   // over B now
  Send(Kind::kMove, 1500, 900);  // over nothing
  Send(Kind::kUp, 600, 200);
  Send(Kind::kMove, 200, 200);  // after the release: nobody
  EXPECT_EQ(ra->seen,
            (std::vector<std::string>{"down 210,190", "drag 600,200", "drag 1500,900", "up 600,200"}));
  EXPECT_TRUE(rb->seen.empty());
  // A press that hits nothing captures nothing, so the release over A is not delivered to it and
  // its count stays at four.
  Send(Kind::kDown, 5, 5);  // on no control
  Send(Kind::kUp, 200, 200);
  EXPECT_EQ(ra->seen.size(), 4u);
}

TEST_F(ControlsTest, TopmostTakesThePressAndFingersAreSeparate) {
  ObjectRef under = Place("Under", 300, 300, {200, 200});
  ObjectRef over = Place("Over", 300, 300, {50, 50});  // later sibling: drawn over
  ObjectRef other = Place("Other", 900, 300, {50, 50});
  auto ru = under->AddComponent<Recorder>();
  auto ro = over->AddComponent<Recorder>();
  auto rx = other->AddComponent<Recorder>();
  Send(Kind::kDown, 300, 300, 1);
  // Under spans x 200 to 400 and Over only 275 to 325, so 380 misses the upper one.
  Send(Kind::kDown, 380, 300, 2);  // only the big one here
  Send(Kind::kDown, 900, 300, 3);
  // Finger 1 lifts over Other, which finger 3 is holding: the pointer id decides who gets the
  // release, not the place.
  Send(Kind::kUp, 900, 300, 1);
  Send(Kind::kUp, 0, 0, 2);
  Send(Kind::kUp, 0, 0, 3);
  EXPECT_EQ(ro->seen, (std::vector<std::string>{"down 300,300", "up 900,300"}));
  EXPECT_EQ(ru->seen, (std::vector<std::string>{"down 380,300", "up 0,0"}));
  EXPECT_EQ(rx->seen, (std::vector<std::string>{"down 900,300", "up 0,0"}));
  EXPECT_EQ(ui.HitTest({300, 300}), over);
  over->SetActive(false);
  EXPECT_EQ(ui.HitTest({300, 300}), under);
  EXPECT_FALSE(ui.HitTest({1800, 1000}));
}

TEST_F(ControlsTest, DestroyedCaptureIsForgotten) {
  ObjectRef a = Place("A", 200, 200, {100, 100});
  a->AddComponent<Recorder>();
  Send(Kind::kDown, 200, 200);
  // The object goes while pointer 0 is still down, so the capture outlives its target when the
  // next events come.
  engine.Destroy(a);
  Step();
  Send(Kind::kMove, 300, 300);  // must not reach through a dead reference
  Send(Kind::kUp, 300, 300);
  EXPECT_TRUE(Errors().empty());
}

struct ClickCase {
  const char* name;
  bool enabled, interactable;
  Vec2 release;  // the press is at the centre (400, 400)
  // Each click calls both listeners, so the test expects twice this many calls.
  int clicks;
};

class ButtonClicks : public ControlsTest, public ::testing::WithParamInterface<ClickCase> {};

TEST_P(ButtonClicks, OnlyUsableButtonsReleasedOnThemClick) {
  const ClickCase& c = GetParam();
  ObjectRef o = Place("Play", 400, 400, {200, 80});
  auto button = o->AddComponent<Button>();
  button->SetEnabled(c.enabled);
  button->SetInteractable(c.interactable);
  std::vector<int> calls;
  button->AddClickListener([&] { calls.push_back(1); });
  button->AddClickListener([&] { calls.push_back(2); });
  Send(Kind::kDown, 400, 400);
  // The pointer leaves the button, which covers 300 to 500 by 360 to 440. The Usable case comes
  // back to (450, 420) and still clicks, so leaving midway does not cancel a press; ReleasedOff
  // stays outside and does not click.
  Send(Kind::kMove, 700, 700);
  Send(Kind::kUp, c.release.x, c.release.y);
  ASSERT_EQ(calls.size(), static_cast<size_t>(2 * c.clicks));
  if (c.clicks) {
    EXPECT_EQ(calls, (std::vector<int>{1, 2}));  // in the order added
  }
  EXPECT_FALSE(button->Pressed());
}

INSTANTIATE_TEST_SUITE_P(Cases, ButtonClicks,
                         ::testing::Values(ClickCase{"Usable", true, true, {450, 420}, 1},
                                           ClickCase{"ReleasedOff", true, true, {700, 700}, 0},
                                           ClickCase{"Disabled", false, true, {400, 400}, 0},
                                           ClickCase{"NotInteractable", true, false, {400, 400}, 0},
                                           ClickCase{"Neither", false, false, {400, 400}, 0}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(ControlsTest, ButtonLookFollowsItsState) {
  ObjectRef o = Place("Play", 400, 400, {200, 80});
  auto button = o->AddComponent<Button>();
  EXPECT_EQ(button->Tint(), Color::White());
  Send(Kind::kDown, 400, 400);
  EXPECT_EQ(button->Tint(), Button::kPressedTint);
  Send(Kind::kUp, 400, 400);
  button->SetInteractable(false);
  EXPECT_EQ(button->Tint(), Button::kDisabledTint);
  // Turned back on first, so that the tint checked next comes from the enabled switch alone.
  button->SetInteractable(true);
  button->SetEnabled(false);
  EXPECT_EQ(button->Tint(), Button::kDisabledTint);
  button->SetEnabled(true);
  button->SetInteractable(false);
  int clicks = 0;
  button->AddClickListener([&] { ++clicks; });
  button->Click();  // a scripted click obeys the same rule
  EXPECT_EQ(clicks, 0);
  button->SetInteractable(true);
  button->Click();
  EXPECT_EQ(clicks, 1);
}

// The fill is (value - min) / (max - min) after the clamp: 15 in 10 to 20 gives 0.5, while 5 is
// raised to 10 and gives 0.
struct SliderCase {
  float min, max, set;
  float value, fill;
};

class SliderValues : public ControlsTest, public ::testing::WithParamInterface<SliderCase> {};

TEST_P(SliderValues, ClampedAndShownByTheFill) {
  const SliderCase& c = GetParam();
  ObjectRef o = Place("Volume", 500, 500, {400, 40});
  ObjectRef fillObj = engine.CreateObject("Fill", o);
  // With no size of its own the fill is as wide as its anchors make it: 0.5 of the 400 wide bar is
  // 200.
  auto fill = fillObj->AddComponent<Rect>(Vec2{0, 0});
  auto slider = o->AddComponent<Slider>(c.min, c.max, c.min);
  slider->SetFillRect(fill);
  slider->SetValue(c.set);
  EXPECT_FLOAT_EQ(slider->Value(), c.value);
  EXPECT_FLOAT_EQ(slider->Normalized(), c.fill);
  EXPECT_FLOAT_EQ(fill->AnchorMax().x, c.fill);
  EXPECT_NEAR(fill->Size().x, 400 * c.fill, 1e-3);
}

INSTANTIATE_TEST_SUITE_P(Cases, SliderValues,
                         ::testing::Values(SliderCase{0, 1, 0.25f, 0.25f, 0.25f}, SliderCase{0, 1, 7, 1, 1},
                                           SliderCase{0, 1, -3, 0, 0}, SliderCase{10, 20, 15, 15, 0.5f},
                                           SliderCase{10, 20, 5, 10, 0}, SliderCase{-1, 1, 0, 0, 0.5f}));

TEST_F(ControlsTest, SliderFollowsThePointerAndReportsChanges) {
  ObjectRef o = Place("Volume", 500, 500, {400, 40});  // x 300..700 on screen
  auto slider = o->AddComponent<Slider>(0, 100, 0);
  std::vector<float> reported;
  slider->AddValueListener([&](float v) { reported.push_back(v); });
  // The value is the pointer's share of the bar: (400 - 300) / 400 of 0 to 100 is 25, and x = 600
  // gives 75. At 2000 the pointer is past the end and the value is held at 100.
  Send(Kind::kDown, 400, 500);
  Send(Kind::kMove, 600, 900);  // off the bar vertically still drags
  Send(Kind::kMove, 2000, 500);
  Send(Kind::kMove, 2100, 500);  // already at the top: no change
  Send(Kind::kUp, 2100, 500);
  EXPECT_EQ(reported, (std::vector<float>{25, 75, 100}));
  // The value stands at 100, so the smaller range pulls it down to its new top.
  slider->SetRange(0, 50);
  EXPECT_FLOAT_EQ(slider->Value(), 50);
}

TEST_F(ControlsTest, ClickResolverFindsTheCentreOfActiveObjects) {
  ObjectRef o = Place("Start", 250, 120, {100, 40});
  // The centre comes back in the pointer's frame, y down, the same numbers Place was given; an
  // inactive object or an unknown name gives an empty result.
  auto centre = ui.CentreOf("Start");
  ASSERT_TRUE(centre);
  EXPECT_NEAR(centre->x, 250, 1e-3);
  EXPECT_NEAR(centre->y, 120, 1e-3);
  o->SetActive(false);
  EXPECT_FALSE(ui.CentreOf("Start"));
  EXPECT_FALSE(ui.CentreOf("Nothing"));
}

// A shown popup takes every press: on its controls they act, anywhere else they reach
// nothing, the controls under and beside it included. The topmost of two popups rules.
TEST_F(ControlsTest, AShownPopupKeepsEveryPressToItsOwnControls) {
  ObjectRef under = Place("Under", 960, 540, {1920, 1080});
  auto behind = under->AddComponent<Recorder>();
  ObjectRef side = Place("Side", 100, 100, {100, 100});
  auto beside = side->AddComponent<Recorder>();
  ObjectRef popup = Place("Popup", 960, 540, {600, 400});
  popup->AddComponent<Modal>();
  // 60 below the popup's centre, which is the screen's.
  ObjectRef ok = engine.CreateObject("Ok", popup);
  ok->AddComponent<Rect>(Vec2{200, 100}, Vec2{0, -60});
  auto button = ok->AddComponent<Recorder>();
  // The points lie on the popup but off Ok, on Side, and on Under alone. The first entry has to
  // name std::pair, because the other braced ones take their type from it.
  for (auto [x, y] : {std::pair{960.f, 400.f}, {100.f, 100.f}, {1800.f, 1000.f}}) {
    Send(Kind::kDown, x, y);
    Send(Kind::kUp, x, y);
  }
  EXPECT_TRUE(behind->seen.empty());
  EXPECT_TRUE(beside->seen.empty());
  Send(Kind::kDown, 960, 600);
  Send(Kind::kUp, 960, 600);
  EXPECT_EQ(button->seen, (std::vector<std::string>{"down 960,600", "up 960,600"}));

  // A second popup over the first: the first's button is now behind it.
  ObjectRef top = Place("Top", 960, 540, {300, 300});
  top->AddComponent<Modal>();
  // Top covers 390 to 690 in y, this point included, and has no handler, so the press ends there.
  Send(Kind::kDown, 960, 600);
  Send(Kind::kUp, 960, 600);
  EXPECT_EQ(button->seen.size(), 2u);
  top->SetActive(false);
  popup->SetActive(false);
  Send(Kind::kDown, 100, 100);
  EXPECT_EQ(beside->seen, (std::vector<std::string>{"down 100,100"})) << "a hidden popup takes nothing";
}

}  // namespace
}  // namespace ak::ui
