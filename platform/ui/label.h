#pragma once
// A line (or lines, split at '\n') of text inside its rectangle. The font is the setting
// "font" when set, else DejaVu Sans found on the system.
#include <string>

#include "platform/core/component.h"
#include "platform/render/color.h"

namespace ak::ui {

enum class HAlign { kLeft, kCenter, kRight };
enum class VAlign { kTop, kMiddle, kBottom };

class Label : public Component {
 public:
  Label() = default;
  explicit Label(std::string text, float size = 36, Color color = Color::White())
      : text_(std::move(text)), size_(size), color_(color) {}

  const std::string& Text() const { return text_; }
  // A disabled label keeps its text and object but draws nothing.
  bool Enabled() const { return enabled_; }
  void SetEnabled(bool e) { enabled_ = e; }
  void SetText(std::string text) { text_ = std::move(text); }
  // Font size in canvas units.
  float FontSize() const { return size_; }
  void SetFontSize(float s) { size_ = s; }
  Color GetColor() const { return color_; }
  void SetColor(Color c) { color_ = c; }
  HAlign HorizontalAlign() const { return hAlign_; }
  VAlign VerticalAlign() const { return vAlign_; }
  void SetAlign(HAlign h, VAlign v) {
    hAlign_ = h;
    vAlign_ = v;
  }
  // A ring of `width` canvas units around every glyph, so the text reads on any backdrop;
  // 0 draws none.
  float OutlineWidth() const { return outline_; }
  Color OutlineColor() const { return outlineColor_; }
  void SetOutline(float width, Color color = kOutlineDark) {
    outline_ = width;
    outlineColor_ = color;
  }
  // Text wider than the label's box is drawn smaller, down to `minSize` canvas units, and
  // past that cut with an ellipsis; 0 (the default) draws it at its size whatever its width.
  float MinFontSize() const { return minSize_; }
  void SetShrinkToFit(float minSize) { minSize_ = minSize; }
  // The art's outline colour.
  static constexpr Color kOutlineDark{0.114f, 0.09f, 0.071f, 1};

 private:
  std::string text_;
  bool enabled_ = true;
  float size_ = 36;
  float minSize_ = 0;
  Color color_ = Color::White();
  HAlign hAlign_ = HAlign::kCenter;
  VAlign vAlign_ = VAlign::kMiddle;
  float outline_ = 0;
  Color outlineColor_ = kOutlineDark;
};

}  // namespace ak::ui
