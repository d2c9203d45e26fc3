#pragma once
// The loading scene: shows the load progress on "LoadingSlider" and, on its first frame,
// goes on to the target that the leaving scene recorded.
#include "app/singleton.h"
#include "platform/ui/slider.h"

namespace ak {

class LoadController : public Singleton<LoadController> {
 public:
  Ref<ui::Slider> loadingSlider;

  // At 0.9 the platform has everything ready and only activation is left, so the bar
  // shows full from there on.
  void SetLoadingValue(float value);

 protected:
  // Finds the slider and nothing else: this class does not register itself, and is found by
  // the search of Instance.
  void OnCreate() override;
  void OnFirstFrame() override;
};

}  // namespace ak
