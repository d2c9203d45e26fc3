#include "app/load_controller.h"

#include "app/object_names.h"
#include "app/scene_names.h"
#include "app/system_controller.h"

namespace ak {

void LoadController::OnCreate() {
  if (ObjectRef slider = Engine::Current().Find(kLoadingSlider))
    loadingSlider = slider->GetComponent<ui::Slider>();
  if (!loadingSlider) LogError("Loading: no slider on a scene object named \"LoadingSlider\"");
}

void LoadController::SetLoadingValue(float value) {
  if (loadingSlider) loadingSlider->SetValue(value < 0.9f ? value : 1.f);
}

void LoadController::OnFirstFrame() {
  Ref<SystemController> system = SystemController::Instance();
  if (!system || system->targetScene.empty()) {
    // Only a run that opens this scene directly gets here: start it as a run starts, with
    // the title, which also makes the run-long objects that were missing.
    LogError(std::string("Loading: no target scene is set; going to the title scene \"") + kTitleScene +
             "\"");
    if (system) {
      system->SceneChange(kTitleScene);
    } else {
      StartSequence(SystemController::LoadScene(kTitleScene));
    }
    return;
  }
  LogInfo("Target Scene: " + system->targetScene);
  system->SceneChange(system->targetScene);
}

}  // namespace ak
