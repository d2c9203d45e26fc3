#include "platform/ui/button.h"

#include "platform/core/object.h"
#include "platform/ui/rect.h"

namespace ak::ui {

namespace {

bool Inside(const Component& c, Vec2 screen) {
  Ref<Rect> rect = c.object().GetComponent<Rect>();
  if (!rect) return false;
  auto local = ScreenToRectLocal(*rect, screen);
  if (!local) return false;
  auto b = rect->LocalBox();
  return local->x >= b[0] && local->x <= b[0] + b[2] && local->y >= b[1] && local->y <= b[1] + b[3];
}

}  // namespace

void Button::Click() {
  if (!Usable()) return;
  // A listener may add listeners or destroy this button: run the ones present now, from a copy.
  auto listeners = listeners_;
  for (auto& l : listeners) l();
}

Color Button::Tint() const {
  if (!Usable()) return kDisabledTint;
  if (pressed_) return kPressedTint;
  return Color::White();
}

void Button::OnPointerDown(const PointerEvent& e) {
  if (!Usable() || pressed_) return;
  pressed_ = true;
  pointer_ = e.id;
}

void Button::OnPointerDrag(const PointerEvent&) {}

void Button::OnPointerUp(const PointerEvent& e) {
  if (!pressed_ || e.id != pointer_) return;
  pressed_ = false;
  pointer_ = -1;
  // Released off the button is a cancelled press.
  if (Inside(*this, e.position)) Click();
}

}  // namespace ak::ui
