#pragma once
// The title's and the ready scene's settings popup: the music and effect volumes, applied
// as they move and kept between runs.
#include "data/saved_settings.h"
#include "platform/core/component.h"
#include "platform/ui/slider.h"

namespace ak {

class SettingsPopupController : public Component {
 public:
  Ref<ui::Slider> musicSlider;
  Ref<ui::Slider> effectsSlider;

  void Show(bool shown);

  static constexpr const char* kMusicKey = kMusicVolumeKey;
  static constexpr const char* kEffectsKey = kEffectsVolumeKey;

 protected:
  void OnFirstFrame() override;

 private:
  void Bind(const Ref<ui::Slider>& slider, const char* key);
  void Save() const;
};

}  // namespace ak
