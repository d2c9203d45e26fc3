/*
 * Turns pointer positions on the pad into inputVector and moves the knob to match. Press and drag
 * share DragStep; release sets both back to the centre. held_ and hiddenUntilUsed must be set
 * before ShowLook, which derives the images' opacity and visibility from them.
 */
#include "stage/vpad_controller.h"

#include <optional>

#include "platform/ui/rect.h"

namespace ak {

void VPadController::OnFirstFrame() {
  FindImages();
  ShowLook();
}

void VPadController::ShowLook() {
  for (const Ref<ui::Image>& image : {vPadBg, vPad}) {
    if (!image) continue;
    image->SetEnabled(!hiddenUntilUsed);
    Color c = image->GetColor();
    c.a = held_ ? heldAlpha : restAlpha;
    image->SetColor(c);
  }
}

void VPadController::FindImages() {
  SceneObject& self = object();
  vPadBg = self.GetComponent<ui::Image>();
  // A pad without a child simply has no knob; the deflection still works.
  if (self.ChildCount() > 0) vPad = self.Child(0)->GetComponent<ui::Image>();
}

// A press deflects at once, so a tap moves the character without a drag.
void VPadController::OnPointerDown(const PointerEvent& e) {
  held_ = true;
  hiddenUntilUsed = false;
  DragStep(e.position);
  ShowLook();
}

void VPadController::OnPointerDrag(const PointerEvent& e) {
  DragStep(e.position);
}

void VPadController::OnPointerUp(const PointerEvent&) {
  held_ = false;
  inputVector = {};
  SetKnob({});
  ShowLook();
}

void VPadController::DragStep(Vec2 screen) {
  // The pointer can arrive in the input phase before this component's first frame.
  if (!vPadBg) FindImages();
  if (!vPadBg) return;
  Ref<ui::Rect> rect = vPadBg->object().GetComponent<ui::Rect>();
  Vec2 point;
  if (rect) {
    if (std::optional<Vec2> local = ui::ScreenToRectLocal(*rect, screen)) {
      const Vec2 size = rect->Size();
      point = {local->x / size.x, local->y / size.y};
    }
  }
  // Doubling makes the pad's edge a full deflection, and longer vectors are cut to length 1 with
  // their direction kept. On a pad 300 wide, a local x of 75 gives 0.25, then 0.5; a corner at
  // (150, 150) gives (1, 1), cut to about (0.71, 0.71).
  Vec2 v{2 * point.x, 2 * point.y};
  const float length = v.Length();
  if (length > 1) v = v * (1 / length);
  inputVector = {v.x, v.y, 0};

  const Vec2 size = rect ? rect->Size() : Vec2{};
  // The knob travels at most a third of the pad's size: at deflection 0.5 on a width of 300 it
  // sits 50 from its anchor.
  SetKnob({size.x / 3 * inputVector.x, size.y / 3 * inputVector.y});
}

void VPadController::SetKnob(Vec2 offset) {
  if (!vPad) return;
  if (Ref<ui::Rect> knob = vPad->object().GetComponent<ui::Rect>()) knob->SetAnchoredPosition(offset);
}

}  // namespace ak
