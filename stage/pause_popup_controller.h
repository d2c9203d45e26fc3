#pragma once
// The pause popup: continue or close resume the stage where it stopped; retry loads a
// fresh stage and exit goes back to the ready scene, both through the loading scene.
#include "platform/core/component.h"
#include "platform/ui/button.h"

namespace ak {

class PausePopupController : public Component {
 public:
  Ref<ui::Button> continueBtn;
  Ref<ui::Button> retryBtn;
  Ref<ui::Button> exitBtn;
  Ref<ui::Button> closeBtn;

  void OnContinue();
  void OnClose();
  void OnRetry();
  void OnExit();

 protected:
  void OnFirstFrame() override;
};

}  // namespace ak
