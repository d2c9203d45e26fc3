#pragma once
#include "platform/core/component.h"

namespace ak {

// Opens the run: loads the four tables in the order the title needs them and says whether
// they can carry a stage.
class BootController : public Component {
 protected:
  void OnFirstFrame() override;
};

}  // namespace ak
