/*
 * Adds the sound button to a scene's canvas and builds the popup it opens on a canvas of its own.
 * The popup's panel holds two volume sliders and an OK button, while the controller sits on the
 * panel's parent. A press of the sound button reaches that controller through a click listener.
 */
#include "scenes/settings_popup.h"

#include "app/object_names.h"
#include "frontend/settings_popup_controller.h"
#include "platform/core/object.h"
#include "platform/ui/button.h"
#include "platform/ui/image.h"
#include "platform/ui/rect.h"
#include "platform/ui/slider.h"
#include "scenes/ui_widgets.h"

namespace ak {

namespace {

// The caption, fill and knob take their object names from the slider's name, so that name must
// differ between the sliders.
void AddVolumeSlider(Engine& engine, ObjectRef popup, const char* name, const char* caption, float y) {
  widgets::AddLabel(engine, popup, std::string(name) + "Caption", 170, y, {270, 70}, caption, 44,
                    widgets::kPanelInk);
  ObjectRef track = widgets::Place(engine, popup, name, 555, y, {450, 44});
  track->AddComponent<ui::Image>(std::string(), Color::Rgba8(70, 58, 46));
  ObjectRef fill = engine.CreateObject(std::string(name) + "Fill", track);
  auto fillRect = fill->AddComponent<ui::Rect>();
  fill->AddComponent<ui::Image>(std::string(), Color::Rgba8(214, 150, 60));
  // A knob on the fill's end, so it rides with the value; presses go to the track below.
  ObjectRef knob = engine.CreateObject(std::string(name) + "Knob", fill);
  auto knobRect = knob->AddComponent<ui::Rect>(Vec2{60, 60});
  // Both anchors sit at the middle of the fill's right edge, so the knob keeps its size of 60
  // while the fill changes width; it stands 8 beyond the 44 high track above and below.
  knobRect->SetAnchors({1, 0.5f}, {1, 0.5f});
  knob->AddComponent<ui::Image>("GameUI/Stage/VPadKnob");
  auto slider = track->AddComponent<ui::Slider>(0.f, 1.f, 1.f);
  slider->SetFillRect(fillRect);
}

}  // namespace

void AddSettings(Engine& engine, ObjectRef canvas) {
  ObjectRef button = widgets::AddButton(engine, canvas, "SettingsButton", 130, 1010, {220, 100},
                                        "GameUI/Common/ButtonAlt", "SOUND");

  // 20 lifts this canvas over the ready scene's message popup, whose canvas takes 10.
  ObjectRef popupCanvas = widgets::ScreenCanvas(engine, "SettingsCanvas", 20);
  ObjectRef panel = widgets::AddPopup(engine, popupCanvas, "SettingsPopup", {900, 560});
  widgets::AddLabel(engine, panel, "SettingsTitle", 450, 95, {700, 100}, "SOUND", 64, widgets::kPanelInk);
  AddVolumeSlider(engine, panel, kMusicSlider, "MUSIC", 230);
  AddVolumeSlider(engine, panel, kEffectsSlider, "EFFECTS", 340);
  widgets::AddButton(engine, panel, kSettingsCloseBtn, 450, 460, {300, 100}, "GameUI/Common/Button", "OK");
  auto controller = panel->Parent()->AddComponent<SettingsPopupController>();

  Ref<SettingsPopupController> settings = controller;
  // The listener tests its reference at each press, so a press does nothing once the reference is
  // empty.
  button->GetComponent<ui::Button>()->AddClickListener([settings] {
    if (settings) settings->Show(true);
  });
}

}  // namespace ak
