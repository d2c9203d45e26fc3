#pragma once
// The on-screen stick: a pointer pressed and dragged on the pad's background becomes a
// deflection of length at most 1, and the knob shows it. The character reads inputVector
// on the phone, and everywhere while it is held.
#include "app/singleton.h"
#include "platform/core/math.h"
#include "platform/ui/image.h"
#include "platform/ui/pointer_handler.h"

namespace ak {

class VPadController : public Singleton<VPadController>, public ui::PointerHandler {
 public:
  Ref<ui::Image> vPadBg;
  Ref<ui::Image> vPad;
  Vec3 inputVector;
  // Faint while no thumb is on it, so the fight shows through; clear while held.
  float restAlpha = 0.35f;
  float heldAlpha = 0.8f;
  // Off the phone the pad appears only once a pointer uses it.
  bool hiddenUntilUsed = false;
  bool Held() const { return held_; }

  void OnPointerDown(const PointerEvent& e) override;
  void OnPointerDrag(const PointerEvent& e) override;
  void OnPointerUp(const PointerEvent& e) override;

 protected:
  void OnFirstFrame() override;

 private:
  void FindImages();
  void DragStep(Vec2 screen);
  void SetKnob(Vec2 offset);
  void ShowLook();

  bool held_ = false;
};

}  // namespace ak
