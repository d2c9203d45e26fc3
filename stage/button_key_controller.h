#pragma once
// On a button of the stage's interface: a key (or the gamepad button that arrives as it) that
// clicks it, as the mouse or a finger would, whenever a press there would reach the button
// and it is usable.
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
