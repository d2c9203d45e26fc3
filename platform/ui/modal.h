#pragma once
// Marks a popup: while it is active in the hierarchy, every press goes to its own controls
// or to nothing, wherever it lands, so what lies under or behind it cannot be pressed. The
// topmost shown popup (the last drawn) takes the presses when several are open.
#include "platform/core/component.h"

namespace ak::ui {

class Modal : public Component {};

}  // namespace ak::ui
