#include "app/scene_change.h"

#include "app/object_names.h"
#include "app/scene_names.h"
#include "app/system_controller.h"

namespace ak {

bool LeavingScene() {
  Ref<SystemController> system = SystemController::Instance();
  // The passage's first load hands over to the loading scene's, which ends with the target in.
  return system && Engine::Current().IsRunning(system->loadSceneSequence);
}

void LeaveSceneFor(const std::string& target) {
  if (LeavingScene()) return;
  Ref<SystemController> system = SystemController::Instance();
  if (!system) {
    Engine& engine = Engine::Current();
    // The run-long holder, with the tables on it, when a scene made one.
    ObjectRef holder = engine.Find(kGameSystemObject);
    if (!holder) holder = engine.CreateObject(kGameSystemObject);
    system = holder->AddComponent<SystemController>();
    // Its first frame would come too late for a load that starts now.
    engine.scenes().KeepAcrossLoads(holder);
  }
  system->targetScene = target;
  system->SceneChange(kLoadingScene);
}

}  // namespace ak
