#pragma once
// The on-screen attack button: firing lasts from its press to its release, as far as the
// character allows.
#include "platform/core/component.h"
#include "platform/ui/pointer_handler.h"

namespace ak {

class VPadButtonController : public Component, public ui::PointerHandler {
 public:
  // As the pad: faint at rest, clear while held, and off the phone shown once used.
  float restAlpha = 0.45f;
  float heldAlpha = 0.9f;
  bool hiddenUntilUsed = false;

  void OnPointerDown(const PointerEvent& e) override;
  void OnPointerUp(const PointerEvent& e) override;

 protected:
  void OnFirstFrame() override;

 private:
  void ShowLook(bool held);
};

}  // namespace ak
