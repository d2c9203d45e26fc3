#pragma once
// On the upgrade group: its two buttons choose a Power or a Health upgrade.
#include "platform/core/component.h"
#include "platform/ui/button.h"

namespace ak {

class UpgradeController : public Component {
 public:
  Ref<ui::Button> powUPBtn;
  Ref<ui::Button> hpUPBtn;

  void PowUpgrade();
  void HPUpgrade();

 protected:
  void OnFirstFrame() override;
};

}  // namespace ak
