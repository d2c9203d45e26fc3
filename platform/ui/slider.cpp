/*
 * Keeps the value, its range and the fill rectangle in step. Presses and drags go through
 * SetFromPointer to SetValue, which updates the fill first and then runs the listeners.
 */
#include "platform/ui/slider.h"

#include <algorithm>

#include "platform/core/object.h"

namespace ak::ui {

void Slider::SetRange(float min, float max) {
  min_ = std::min(min, max);
  max_ = std::max(min, max);
  SetValue(value_);
  ShowValue();
}

void Slider::SetValue(float v) {
  float clamped = std::clamp(v, min_, max_);
  bool changed = clamped != value_;
  value_ = clamped;
  ShowValue();
  if (!changed) return;
  // Iterates over a copy, since a listener that adds another would otherwise invalidate the loop's
  // iterators.
  auto listeners = listeners_;
  for (auto& l : listeners) l(value_);
}

float Slider::Normalized() const {
  // An empty range gives 0 instead of dividing by zero.
  return max_ > min_ ? (value_ - min_) / (max_ - min_) : 0.f;
}

void Slider::SetFillRect(Ref<Rect> fill) {
  fill_ = fill;
  ShowValue();
}

void Slider::ShowValue() {
  Rect* fill = fill_.Get();
  if (!fill) return;
  fill->SetAnchors({0, 0}, {Normalized(), 1});
  fill->SetSize({0, 0});
  fill->SetAnchoredPosition({0, 0});
}

void Slider::SetFromPointer(Vec2 screen) {
  if (!interactable_) return;
  Ref<Rect> rect = object().GetComponent<Rect>();
  if (!rect) return;
  auto local = ScreenToRectLocal(*rect, screen);
  if (!local) return;
  auto b = rect->LocalBox();
  if (b[2] <= 0) return;
  // With a box starting at -100 and 200 wide, a local x of 50 gives 0.75, which is 7.5 in a range
  // of 0 to 10.
  float t = std::clamp((local->x - b[0]) / b[2], 0.f, 1.f);
  SetValue(min_ + t * (max_ - min_));
}

void Slider::OnPointerDown(const PointerEvent& e) {
  SetFromPointer(e.position);
}

void Slider::OnPointerDrag(const PointerEvent& e) {
  SetFromPointer(e.position);
}

}  // namespace ak::ui
