#pragma once
#include "platform/core/math.h"

namespace ak {

// One pointer event of this frame, mouse and touch alike. Positions are in the 1920x1080
// reference frame of the screen canvases, origin top left, y down.
struct PointerEvent {
  enum class Kind { kDown, kMove, kUp };
  Kind kind = Kind::kDown;
  Vec2 position;
  int id = 0;  // the finger; the mouse is 0
};

}  // namespace ak
