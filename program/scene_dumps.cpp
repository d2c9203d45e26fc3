#include "program/scene_dumps.h"

#include "platform/render/render_system.h"
#include "platform/ui/scene_dump.h"

namespace ak {

void SceneDumps::AfterFrame() {
  if (file_.empty()) return;
  RenderSystem* render = engine_.GetSystem<RenderSystem>();
  if (!render || render->ScreenshotCount() == shots_) return;
  shots_ = render->ScreenshotCount();
  std::filesystem::path beside = render->LastScreenshot();
  beside.replace_extension(".json");
  // One line, and no further tries: a folder that takes no file takes no next one either.
  if (auto r = ui::WriteSceneDump(engine_, beside); !r) {
    engine_.log().Error(r.error().message);
    file_.clear();
  }
}

Result<void> SceneDumps::AtEnd() {
  if (file_.empty()) return {};
  return ui::WriteSceneDump(engine_, file_);
}

}  // namespace ak
