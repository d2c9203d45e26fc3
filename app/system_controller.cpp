#include "app/system_controller.h"

#include "app/load_controller.h"
#include "app/scene_names.h"
#include "platform/core/number_text.h"

namespace ak {

void SystemController::OnFirstFrame() {
  Engine::Current().scenes().KeepAcrossLoads(Object());
}

void SystemController::SceneChange(const std::string& target) {
  loadSceneSequence = StartSequence(LoadScene(target));
}

Sequence SystemController::LoadScene(std::string target) {
  LogInfo("Target Scene: " + target);
  Scenes& scenes = Engine::Current().scenes();
  Async<bool> load = scenes.LoadAsync(target);
  while (!load.Done()) {
    LogInfo("Loading: " + NumberText(load.Progress()));
    LogInfo(scenes.ActiveName());
    // Only the second leg of a passage has a loading screen to show the progress on.
    if (scenes.ActiveName() == kLoadingScene) {
      if (Ref<LoadController> screen = LoadController::Instance()) screen->SetLoadingValue(load.Progress());
    }
    co_await NextFrame();
  }
}

}  // namespace ak
