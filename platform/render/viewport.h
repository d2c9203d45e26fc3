#pragma once
// Where the 16:9 view lands in a window of any shape. Letterbox keeps the whole view and
// bars the rest; expand fills the window and shows more of the world past the view's edges.
// Either way one reference unit has the same size on both axes: never stretched.
#include "platform/core/math.h"

namespace ak {

enum class ViewFit { kLetterbox, kExpand };

struct Viewport {
  int windowWidth = 1920, windowHeight = 1080;  // drawable pixels
  float scale = 1;                              // window pixels per reference unit
  Vec2 offset;                                  // window pixel of the reference origin
  ViewFit fit = ViewFit::kLetterbox;

  Vec2 ReferenceToWindow(Vec2 r) const { return {offset.x + r.x * scale, offset.y + r.y * scale}; }
  Vec2 WindowToReference(Vec2 w) const { return {(w.x - offset.x) / scale, (w.y - offset.y) / scale}; }
};

Viewport FitView(int windowWidth, int windowHeight, ViewFit fit = ViewFit::kLetterbox);

}  // namespace ak
