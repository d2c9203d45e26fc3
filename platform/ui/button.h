#pragma once
// A button: a press and a release on it, with the button enabled and interactable, runs the
// click listeners in the order added. Its image (on the same object) shows the state: normal,
// pressed, or the disabled tint when it cannot be used.
#include <functional>
#include <string>
#include <vector>

#include "platform/core/component.h"
#include "platform/render/color.h"
#include "platform/ui/pointer_handler.h"

namespace ak::ui {

class Button : public Component, public PointerHandler {
 public:
  using Listener = std::function<void()>;

  void AddClickListener(Listener listener) { listeners_.push_back(std::move(listener)); }
  void RemoveAllListeners() { listeners_.clear(); }

  bool Enabled() const { return enabled_; }
  void SetEnabled(bool e) { enabled_ = e; }
  bool Interactable() const { return interactable_; }
  void SetInteractable(bool i) { interactable_ = i; }
  bool Usable() const { return enabled_ && interactable_; }
  bool Pressed() const { return pressed_; }
  // Drawn in place of the image's sprite, untinted, while the button cannot be used; its
  // captions are then drawn grey. Empty: the image is only tinted.
  const std::string& DisabledSprite() const { return disabledSprite_; }
  void SetDisabledSprite(std::string path) { disabledSprite_ = std::move(path); }

  // Runs the listeners as a click would, when usable.
  void Click();

  // Multiplies the image's own colour.
  static constexpr Color kPressedTint{0.78f, 0.78f, 0.78f, 1};
  static constexpr Color kDisabledTint{0.6f, 0.6f, 0.6f, 0.5f};
  Color Tint() const;

  void OnPointerDown(const PointerEvent& e) override;
  void OnPointerDrag(const PointerEvent& e) override;
  void OnPointerUp(const PointerEvent& e) override;

 private:
  std::vector<Listener> listeners_;
  std::string disabledSprite_;
  bool enabled_ = true;
  bool interactable_ = true;
  bool pressed_ = false;
  int pointer_ = -1;
};

}  // namespace ak::ui
