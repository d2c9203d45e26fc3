#pragma once
// Controls take pointer events by implementing this next to Component. A press goes to the
// topmost handler under the pointer; that handler then gets the drag and release of the
// same pointer, wherever it goes. Positions are in the 1920x1080 reference frame, y down.
#include "platform/input/pointer.h"

namespace ak::ui {

class PointerHandler {
 public:
  virtual ~PointerHandler() = default;
  virtual void OnPointerDown(const PointerEvent&) {}
  virtual void OnPointerDrag(const PointerEvent&) {}
  virtual void OnPointerUp(const PointerEvent&) {}
};

}  // namespace ak::ui
