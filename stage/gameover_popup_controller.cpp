#include "stage/gameover_popup_controller.h"

#include <string>

#include "stage/stage_controller.h"

namespace ak {

namespace {

template <class T>
Ref<T> ComponentOf(std::string_view name) {
  ObjectRef o = Engine::Current().Find(name);
  return o ? o->GetComponent<T>() : Ref<T>();
}

}  // namespace

// Runs while the popup is still shown at the stage's start, before the stage hides it.
void GameoverPopupController::OnFirstFrame() {
  ageImg = ComponentOf<ui::Image>("PopupAgeImg");
  waveText = ComponentOf<ui::Label>("PopupWaveText");
  scoreText = ComponentOf<ui::Label>("PopupScoreText");
  waveText->SetText("-");
  scoreText->SetText("-");
  exitBtn = ComponentOf<ui::Button>("PopupExitBtn");
  // Visible but unusable until the score upload is confirmed.
  exitBtn->SetInteractable(false);
}

void GameoverPopupController::SetResult(int wave, int score) {
  int age = StageController::Instance()->stageData.sAge;
  ageImg->SetSprite("GameUI/Gameover/Icon_Age_0" + std::to_string(age));
  waveText->SetText(std::to_string(wave + 1));
  scoreText->SetText(std::to_string(score));
}

}  // namespace ak
