#include "stage/pause_popup_controller.h"

#include "app/object_names.h"
#include "app/scene_change.h"
#include "app/scene_names.h"
#include "stage/stage_controller.h"

namespace ak {

namespace {

Ref<ui::Button> ButtonOf(std::string_view name) {
  ObjectRef o = Engine::Current().Find(name);
  return o ? o->GetComponent<ui::Button>() : Ref<ui::Button>();
}

}  // namespace

// Runs at the stage's start, while the popup is still shown, or when it is first shown.
void PausePopupController::OnFirstFrame() {
  continueBtn = ButtonOf(kContinueBtn);
  retryBtn = ButtonOf(kRetryBtn);
  exitBtn = ButtonOf(kExitBtn);
  closeBtn = ButtonOf(kCloseBtn);
  Ref<PausePopupController> self(this);
  continueBtn->AddClickListener([self] {
    if (self) self->OnContinue();
  });
  closeBtn->AddClickListener([self] {
    if (self) self->OnClose();
  });
  retryBtn->AddClickListener([self] {
    if (self) self->OnRetry();
  });
  exitBtn->AddClickListener([self] {
    if (self) self->OnExit();
  });
}

void PausePopupController::OnContinue() {
  // After retry or exit the stage waits for the scene that replaces it.
  if (LeavingScene()) return;
  if (Ref<StageController> stage = StageController::Instance()) {
    stage->Continue();
  } else {
    object().SetActive(false);
  }
}

void PausePopupController::OnClose() {
  OnContinue();
}

// The stage stays in Wait until the loading scene replaces it.
void PausePopupController::OnRetry() {
  LeaveSceneFor(kStageScene);
}

void PausePopupController::OnExit() {
  LeaveSceneFor(kReadyScene);
}

}  // namespace ak
