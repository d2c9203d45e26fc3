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
  ObjectRef o = widgets::Place(engine, parent, std::move(name), x, 55, size);
  o->AddComponent<ui::Image>(kUnlit);
  ObjectRef text = widgets::Fill(engine, o, o->Name() + "Label");
  auto label = text->AddComponent<ui::Label>(std::move(caption), 34, widgets::kLightInk);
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
  // In the sky between the wave and the pause button, where neither age's art nor the HUD
  // (the phone's pad and buttons low down, the upgrades under the wave) puts anything.
  c.canvas = widgets::ScreenCanvas(engine, "WatchCanvas", 20);
  ObjectRef bar = widgets::Place(engine, c.canvas, kWatchBar, 1425, 82, {640, 160});
  bar->AddComponent<ui::Image>(std::string(), Color{0.08f, 0.07f, 0.06f, 0.72f});
  c.pause = Control(engine, bar, kWatchPauseButton, 85, {150, 90}, "PAUSE");
  for (size_t i = 0; i < kWatchSpeeds.size(); ++i) {
    const int times = kWatchSpeeds[i];
    c.speeds[i] = Control(engine, bar, WatchSpeedButton(times), 215.f + 100.f * static_cast<float>(i),
                          {90, 90}, std::to_string(times) + "x");
  }
  c.leave = Control(engine, bar, kWatchLeaveButton, 552, {150, 90}, "LEAVE");
  widgets::AddLabel(engine, bar, kWatchCaption, 320, 130, {600, 40}, caption, 30, widgets::kLightInk)
      ->GetComponent<ui::Label>()
      ->SetShrinkToFit(18);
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
