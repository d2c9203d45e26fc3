/*
 * Ties two sliders to the stored music and effect volumes. On the first frame it finds the sliders
 * and the close button by name, sets each slider from its setting and then hides the popup. From
 * then on each slider change is written to the settings and saved at once.
 */
#include "frontend/settings_popup_controller.h"

#include <cstdlib>

#include "app/object_names.h"
#include "data/saved_settings.h"
#include "platform/core/engine.h"
#include "platform/core/number_text.h"
#include "platform/ui/button.h"

namespace ak {

namespace {

// The text must be a number to its last character and lie from 0 to 1. "0.5" is taken, while
// "0.5x" and "1.5" give full volume.
float VolumeSetting(const char* key) {
  std::string text = Engine::Current().settings().GetOr(key, "1");
  char* end = nullptr;
  float v = std::strtof(text.c_str(), &end);
  return end == text.c_str() + text.size() && v >= 0 && v <= 1 ? v : 1.f;
}

}  // namespace

void SettingsPopupController::OnFirstFrame() {
  musicSlider = Engine::Current().FindComponent<ui::Slider>(kMusicSlider);
  effectsSlider = Engine::Current().FindComponent<ui::Slider>(kEffectsSlider);
  Bind(musicSlider, kMusicKey);
  Bind(effectsSlider, kEffectsKey);
  Ref<SettingsPopupController> self(this);
  if (auto close = Engine::Current().FindComponent<ui::Button>(kSettingsCloseBtn)) {
    close->AddClickListener([self] {
      if (self) self->Show(false);
    });
  }
  // Made shown so its set-up runs with the scene; the player opens it.
  Show(false);
}

void SettingsPopupController::Bind(const Ref<ui::Slider>& slider, const char* key) {
  if (!slider) return;
  // Set before the listener is added, so showing the stored value does not itself cause a save.
  slider->SetValue(VolumeSetting(key));
  Ref<SettingsPopupController> self(this);
  // The audio layer picks the setting up on the same frame.
  slider->AddValueListener([self, key](float v) {
    if (!self) return;
    Engine::Current().settings().Set(key, NumberText(v));
    self->Save();
  });
}

void SettingsPopupController::Show(bool shown) {
  object().SetActive(shown);
}

void SettingsPopupController::Save() const {
  const Settings& settings = Engine::Current().settings();
  // A failed save is only logged; the new volume stays in the settings for this run.
  if (auto r = SaveKeptSettings(settings); !r) {
    LogError("Settings: " + r.error().message);
  }
}

}  // namespace ak
