#include "scenes/settings_popup.h"

#include "frontend/settings_popup_controller.h"
#include "platform/ui/button.h"
#include "platform/ui/image.h"
#include "platform/ui/rect.h"
#include "platform/ui/slider.h"
#include "scenes/ui_widgets.h"

namespace ak {

namespace {

const Color kInk = Color::Rgba8(240, 226, 190);

void AddVolumeSlider(Engine& engine, ObjectRef popup, const char* name, const char* caption, float y) {
  widgets::AddLabel(engine, popup, std::string(name) + "Caption", 200, y, {300, 70}, caption, 44, kInk);
  ObjectRef track = widgets::Place(engine, popup, name, 560, y, {520, 44});
  track->AddComponent<ui::Image>(std::string(), Color::Rgba8(70, 58, 46));
  ObjectRef fill = engine.CreateObject(std::string(name) + "Fill", track);
  auto fillRect = fill->AddComponent<ui::Rect>();
  fill->AddComponent<ui::Image>(std::string(), Color::Rgba8(214, 150, 60));
  auto slider = track->AddComponent<ui::Slider>(0.f, 1.f, 1.f);
  slider->SetFillRect(fillRect);
}

}  // namespace

void AddSettings(Engine& engine, ObjectRef canvas) {
  ObjectRef button = widgets::AddButton(engine, canvas, "SettingsButton", 130, 1010, {220, 100},
                                        "GameUI/Common/ButtonAlt", "SOUND");

  ObjectRef popupCanvas = widgets::ScreenCanvas(engine, "SettingsCanvas", 20);
  ObjectRef popup = widgets::Place(engine, popupCanvas, "SettingsPopup", 960, 540, {900, 520});
  popup->AddComponent<ui::Image>("GameUI/Common/Panel");
  widgets::AddLabel(engine, popup, "SettingsTitle", 450, 80, {700, 100}, "SOUND", 64, kInk);
  AddVolumeSlider(engine, popup, "MusicSlider", "MUSIC", 220);
  AddVolumeSlider(engine, popup, "EffectsSlider", "EFFECTS", 330);
  widgets::AddButton(engine, popup, "SettingsCloseBtn", 450, 450, {300, 100}, "GameUI/Common/Button", "OK");
  auto controller = popup->AddComponent<SettingsPopupController>();

  Ref<SettingsPopupController> settings = controller;
  button->GetComponent<ui::Button>()->AddClickListener([settings] {
    if (settings) settings->Show(true);
  });
}

}  // namespace ak
