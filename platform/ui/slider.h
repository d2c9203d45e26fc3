#pragma once
// A slider: a value in [min, max] shown by a fill rectangle whose right anchor follows the
// value; pressing or dragging on it sets the value from the pointer's x.
#include <functional>
#include <vector>

#include "platform/core/component.h"
#include "platform/ui/pointer_handler.h"
#include "platform/ui/rect.h"

namespace ak::ui {

class Slider : public Component, public PointerHandler {
 public:
  using Listener = std::function<void(float)>;

  Slider() = default;
  Slider(float min, float max, float value) : min_(min), max_(max), value_(value) {}

  float Min() const { return min_; }
  float Max() const { return max_; }
  // Keeps the value inside the new range.
  void SetRange(float min, float max);
  float Value() const { return value_; }
  // Clamped to the range; listeners run when it changes.
  void SetValue(float v);
  // 0 at min, 1 at max.
  float Normalized() const;
  bool Interactable() const { return interactable_; }
  void SetInteractable(bool i) { interactable_ = i; }

  // Its anchors are set from the value: (0, 0) to (normalized, 1) of its parent.
  Ref<Rect> FillRect() const { return fill_; }
  void SetFillRect(Ref<Rect> fill);
  void AddValueListener(Listener listener) { listeners_.push_back(std::move(listener)); }

  void OnPointerDown(const PointerEvent& e) override;
  void OnPointerDrag(const PointerEvent& e) override;

 protected:
  void OnCreate() override { ShowValue(); }

 private:
  void SetFromPointer(Vec2 screen);
  void ShowValue();

  float min_ = 0, max_ = 1, value_ = 0;
  bool interactable_ = true;
  Ref<Rect> fill_;
  std::vector<Listener> listeners_;
};

}  // namespace ak::ui
