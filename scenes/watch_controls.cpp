#include "scenes/watch_controls.h"

#include "app/object_names.h"
#include "scenes/ui_widgets.h"

namespace ak {

namespace {

constexpr const char* kLit = "GameUI/Common/Button";
constexpr const char* kUnlit = "GameUI/Common/ButtonAlt";

// A button's look without a button: nothing of the interface takes a press on it.
ObjectRef Control(Engine& engine, ObjectRef parent, std::string name, float x, Vec2 size,
                  std::string caption) {
  ObjectRef o = widgets::Place(engine, parent, std::move(name), x, 60, size);
  o->AddComponent<ui::Image>(kUnlit);
  ObjectRef text = widgets::Fill(engine, o, o->Name() + "Label");
  auto label = text->AddComponent<ui::Label>(std::move(caption), 40, widgets::kLightInk);
  label->SetOutline(4);
  return o;
}

void Light(const ObjectRef& control, bool lit) {
  if (!control) return;
  if (auto image = control->GetComponent<ui::Image>()) image->SetSprite(lit ? kLit : kUnlit);
}

}  // namespace

WatchControls AddWatchControls(Engine& engine, const std::string& caption) {
  WatchControls c;
  // Over the HUD, under nothing: no popup of the stage covers the floor's middle.
  c.canvas = widgets::ScreenCanvas(engine, "WatchCanvas", 20);
  ObjectRef bar = widgets::Place(engine, c.canvas, kWatchBar, 960, 1012, {1220, 120});
  bar->AddComponent<ui::Image>(std::string(), Color{0.08f, 0.07f, 0.06f, 0.72f});
  widgets::AddLabel(engine, bar, kWatchCaption, 215, 60, {400, 100}, caption, 34, widgets::kLightInk)
      ->GetComponent<ui::Label>()
      ->SetShrinkToFit(20);
  c.pause = Control(engine, bar, kWatchPauseButton, 530, {200, 100}, "PAUSE");
  for (size_t i = 0; i < kWatchSpeeds.size(); ++i) {
    const int times = kWatchSpeeds[i];
    c.speeds[i] = Control(engine, bar, WatchSpeedButton(times), 700.f + 130.f * static_cast<float>(i),
                          {120, 100}, std::to_string(times) + "x");
  }
  c.leave = Control(engine, bar, kWatchLeaveButton, 1120, {170, 100}, "LEAVE");
  if (ObjectRef text = engine.Find(std::string(kWatchPauseButton) + "Label"))
    c.pauseText = text->GetComponent<ui::Label>();
  ShowWatchState(c, false, 1);
  return c;
}

void ShowWatchState(const WatchControls& controls, bool paused, int speed) {
  for (size_t i = 0; i < kWatchSpeeds.size(); ++i) Light(controls.speeds[i], kWatchSpeeds[i] == speed);
  Light(controls.pause, paused);
  if (controls.pauseText) controls.pauseText->SetText(paused ? "PLAY" : "PAUSE");
}

}  // namespace ak
