#include "platform/ui/canvas.h"

#include "platform/core/object.h"
#include "platform/ui/rect.h"
#include "platform/ui/ui_system.h"

namespace ak::ui {

void Canvas::OnCreate() {
  // Every canvas roots a rectangle; add the default one rather than make each builder do it.
  if (!object().GetComponent<Rect>()) object().AddComponent<Rect>();
  UiSystem::Enter(*this);
}

}  // namespace ak::ui
