#include "scenes/scenes.h"

#include "platform/core/engine.h"
#include "scenes/scene_builders.h"

namespace ak {

void RegisterScenes(Engine& engine) {
  engine.scenes().Register("Title", {BuildTitleScene});
  engine.scenes().Register("Sandbox", {BuildSandboxScene});
  engine.scenes().Register("Stage", {BuildStageScene});
}

}  // namespace ak
