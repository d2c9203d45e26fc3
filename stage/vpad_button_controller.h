#pragma once
// The on-screen attack button: firing lasts from its press to its release, as far as the
// character allows.
#include "platform/core/component.h"
#include "platform/ui/pointer_handler.h"

namespace ak {

class VPadButtonController : public Component, public ui::PointerHandler {
 public:
  void OnPointerDown(const PointerEvent& e) override;
  void OnPointerUp(const PointerEvent& e) override;
};

}  // namespace ak
