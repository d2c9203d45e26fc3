#pragma once
// On a button of the stage's interface: a key that clicks it, as the mouse or a finger
// would, whenever the button is shown and usable.
#include "platform/core/component.h"
#include "platform/input/key.h"

namespace ak {

class ButtonKeyController : public Component {
 public:
  ButtonKeyController() = default;
  explicit ButtonKeyController(Key k) : key(k) {}

  Key key = Key::kQ;

 protected:
  void OnFrame() override;
};

}  // namespace ak
