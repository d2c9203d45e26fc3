/*
 * Pairs each scene name with the function that builds it, so a scene can be loaded by name; the
 * builders are handed over here, not called.
 */
#include "scenes/scenes.h"

#include "app/scene_names.h"
#include "platform/core/engine.h"
#include "scenes/scene_builders.h"

namespace ak {

void RegisterScenes(Engine& engine) {
  engine.scenes().Register(kTitleScene, {BuildTitleScene});
  engine.scenes().Register(kLoadingScene, {BuildLoadingScene});
  engine.scenes().Register(kReadyScene, {BuildReadyScene});
  engine.scenes().Register("Sandbox", {BuildSandboxScene});
  engine.scenes().Register("Stage", {BuildStageScene});
  engine.scenes().Register(kWatchScene, {BuildWatchScene});
}

}  // namespace ak
