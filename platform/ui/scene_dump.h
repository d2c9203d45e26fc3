#pragma once
// The open scene as JSON, for tests and for developers reading a scene built as code:
// {"scene": NAME, "objects": [{"path": "Canvas/Popup/OkBtn", "active": true,
//   "rect": [x, y, w, h] or null, "components": ["Rect", "Button", ...]}, ...]}
// Objects come depth first, children in order; "active" is active in the hierarchy; "rect"
// is where an interface rectangle lies on screen in reference pixels (1920x1080, origin top
// left, y down), null for objects that have none.
#include <filesystem>
#include <string>

#include "platform/core/engine.h"
#include "platform/core/result.h"

namespace ak::ui {

std::string DumpScene(Engine& engine);
Result<void> WriteSceneDump(Engine& engine, const std::filesystem::path& file);

}  // namespace ak::ui
