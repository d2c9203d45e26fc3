#pragma once
// A sprite filling its rectangle, tinted; the fill amount crops it for bars.
#include <string>

#include "platform/core/component.h"
#include "platform/render/color.h"

namespace ak::ui {

enum class FillDirection { kLeftToRight, kRightToLeft, kBottomToTop, kTopToBottom };

class Image : public Component {
 public:
  Image() = default;
  // `sprite` is a resource path ("GameUI/…"); empty draws a plain block of the colour.
  explicit Image(std::string sprite, Color color = {}) : sprite_(std::move(sprite)), color_(color) {}

  // A disabled image draws nothing; its object and children stay.
  bool Enabled() const { return enabled_; }
  void SetEnabled(bool e) { enabled_ = e; }
  const std::string& Sprite() const { return sprite_; }
  void SetSprite(std::string path) { sprite_ = std::move(path); }
  Color GetColor() const { return color_; }
  void SetColor(Color c) { color_ = c; }
  // Clamped to [0, 1].
  float FillAmount() const { return fill_; }
  void SetFillAmount(float f);
  FillDirection Direction() const { return direction_; }
  void SetDirection(FillDirection d) { direction_ = d; }
  bool FlipX() const { return flipX_; }
  void SetFlipX(bool f) { flipX_ = f; }

 private:
  std::string sprite_;
  bool enabled_ = true;
  Color color_;
  float fill_ = 1;
  FillDirection direction_ = FillDirection::kLeftToRight;
  bool flipX_ = false;
};

}  // namespace ak::ui
