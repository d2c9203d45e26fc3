#pragma once
// The interface rectangle of a UI object. Units are the canvas's (reference pixels on a
// screen canvas), y up. The anchors pick a box in the parent rectangle as fractions of it;
// the size adds to that box's extent (with coinciding anchors it is the size); the pivot,
// as fractions of the rectangle, sits at the anchor box's pivot point plus the anchored
// position. The object's local rotation and scale turn the rectangle about its pivot.
#include <array>
#include <optional>

#include "platform/core/component.h"
#include "platform/core/math.h"
#include "platform/render/affine.h"

namespace ak::ui {

class Canvas;

class Rect : public Component {
 public:
  // What of the reference frame's width a screen canvas spans: the 1920 units, or on a
  // wider window that shows more (view_fit = expand) all it shows, from `left` (0 or less),
  // so elements anchored to a side stay at the screen's edge. Set by the interface system.
  static void SetScreenSpan(float left, float width);
  static float ScreenLeft();
  static float ScreenWidth();

  Rect() = default;
  explicit Rect(Vec2 size, Vec2 anchoredPosition = {}) : size_(size), anchoredPosition_(anchoredPosition) {}

  Vec2 AnchorMin() const { return anchorMin_; }
  Vec2 AnchorMax() const { return anchorMax_; }
  void SetAnchors(Vec2 min, Vec2 max) {
    anchorMin_ = min;
    anchorMax_ = max;
  }
  Vec2 Pivot() const { return pivot_; }
  void SetPivot(Vec2 p) { pivot_ = p; }
  Vec2 AnchoredPosition() const { return anchoredPosition_; }
  void SetAnchoredPosition(Vec2 p) { anchoredPosition_ = p; }
  // The size as set (added to the anchor box).
  Vec2 SizeDelta() const { return size_; }
  void SetSize(Vec2 s) { size_ = s; }

  // Width and height in own units, after the anchors.
  Vec2 Size() const;
  // The rectangle relative to its pivot: x, y is the bottom-left corner.
  std::array<float, 4> LocalBox() const;
  // Maps points relative to the pivot into canvas units.
  Affine2 LocalToCanvas() const;
  // Maps canvas units to world units (identity for screen canvases, whose world frame is
  // reference pixels with the origin at the bottom left, y up).
  Affine2 LocalToWorld() const;

  // The pivot's world position; z is the object's.
  Vec3 WorldPosition() const;
  // Moves the rectangle (through its anchored position) so its pivot lands there.
  void SetWorldPosition(Vec3 world);

  // The canvas this rectangle is drawn on (its own, or the nearest above), or absent.
  Ref<Canvas> GetCanvas() const;

  // Where the rectangle lies: relative to its pivot (x, y the bottom-left corner), and the
  // map from there into canvas units.
  struct Layout {
    std::array<float, 4> box;
    Affine2 toCanvas;
  };
  // The layout inside a parent rectangle laid out as `parent` (null when there is none);
  // `root` is the canvas's own rectangle. The same as LocalBox and LocalToCanvas, computed
  // from the parent's result instead of walking up the tree again.
  Layout LayOut(const Layout* parent, const Canvas* root) const;

 private:
  Vec2 SizeIn(Vec2 parentSize) const;
  Affine2 PlaceIn(const std::array<float, 4>& parentBox, const Affine2& parentToCanvas) const;
  std::array<float, 4> BoxOf(Vec2 size) const;

  Vec2 anchorMin_{0.5f, 0.5f};
  Vec2 anchorMax_{0.5f, 0.5f};
  Vec2 pivot_{0.5f, 0.5f};
  Vec2 size_{100, 100};
  Vec2 anchoredPosition_;
};

// A screen point (reference frame, y down) as a point relative to the rectangle's pivot in
// its own units, y up; absent when the rectangle has no canvas, a world canvas has no
// camera, or the rectangle is collapsed.
std::optional<Vec2> ScreenToRectLocal(const Rect& rect, Vec2 screen);
// The rectangle's centre on screen, reference frame; absent as above.
std::optional<Vec2> RectCentreOnScreen(const Rect& rect);
// The box on screen that holds the rectangle (turned, its corners), reference frame, as
// x, y of its top-left corner, width and height; absent as above.
std::optional<std::array<float, 4>> RectOnScreen(const Rect& rect);

}  // namespace ak::ui
