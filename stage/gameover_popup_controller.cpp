#include "stage/gameover_popup_controller.h"

#include <string>

#include "app/scene_change.h"
#include "app/scene_names.h"
#include "data/data_controller.h"
#include "data/pending_scores.h"
#include "data/server_exchange.h"
#include "platform/core/platform_info.h"
#include "platform/services/games_service.h"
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
  noteText = ComponentOf<ui::Label>("PopupNoteText");
  if (noteText) noteText->SetText("");
  exitBtn = ComponentOf<ui::Button>("PopupExitBtn");
  Ref<GameoverPopupController> self(this);
  exitBtn->AddClickListener([self] {
    if (self) self->OnExit();
  });
  // Visible but unusable until the score upload is confirmed.
  exitBtn->SetInteractable(false);
}

void GameoverPopupController::SetResult(int wave, int score) {
  int age = StageController::Instance()->stageData.sAge;
  ageImg->SetSprite("GameUI/Gameover/Icon_Age_0" + std::to_string(age));
  waveText->SetText(std::to_string(wave + 1));
  scoreText->SetText(std::to_string(score));
  // What the popup shows, for whoever reads the log without seeing the screen.
  LogInfo("Game Result: wave " + std::to_string(wave + 1) + ", score " + std::to_string(score));
  shownResult = {wave + 1, score};
  // A replay played again is no new run: nothing is reported or uploaded.
  if (Engine::Current().settings().GetOr("replay_playback", "") == "1") return;
  LeaderBoardUpdate(score);
}

void GameoverPopupController::LeaderBoardUpdate(int score) {
  if (!IsAndroid()) {
    LogInfo("Android Only Can Update Score");
    StartSequence(GameScoreUpdate(score));
    return;
  }
  GamesService* games = GamesServiceOf(Engine::Current());
  if (!games) {
    LogInfo("Score Update Failed");
    return;
  }
  Ref<GameoverPopupController> self(this);
  const std::string board = Engine::Current().settings().GetOr("leaderboard_id", "");
  games->ReportScore(static_cast<int64_t>(score), board, [self, score](bool reported) {
    if (!self) return;
    if (!reported) {
      LogInfo("Score Update Failed");
      return;
    }
    LogInfo("Score Update Success");
    self->StartSequence(self->GameScoreUpdate(score));
  });
}

Sequence GameoverPopupController::GameScoreUpdate(int score) {
  return Upload(Ref<GameoverPopupController>(this), score);
}

Sequence GameoverPopupController::Upload(Ref<GameoverPopupController> self, int score) {
  Ref<DataController> data = DataController::Instance();
  if (!data || data->userData.empty()) {
    // The server's id of the player is row 0 of the record; without it nobody can be credited.
    LogError("Game Score Update Failed: no user record is held");
    co_return;
  }
  WebForm form;
  form.Add("GameCode", kGameCode)
      .Add("UserId", data->userData.front().uID)
      .Add("GameScore", int32_t{score})
      .Add("GameWave", kUploadedWave);
  const std::string userId = data->userData.front().uID;
  // Runs that could not be sent before go first, beside this one.
  const std::filesystem::path kept = PendingScores::File(Engine::Current().settings());
  if (!PendingScores::Load(kept).empty()) data->StartSequence(PendingScores::SendAll());
  WebResponse answer = co_await PostToServer(kScoreScript, form);
  if (!self) co_return;
  if (answer.ok && IsServerYes(answer.text)) {
    if (self->exitBtn) self->exitBtn->SetInteractable(true);
    LogInfo("Game Score Update Success");
    co_return;
  }
  if (!answer.ok) {
    LogError(answer.error);
  } else {
    LogInfo("Game Score Update Failed");
  }
  // A failure must not trap the player on the popup nor lose a run the server could still
  // take: the result stays on the device and goes with the next upload or login.
  bool keep = PendingScores::WorthKeeping(answer);
  if (keep) PendingScores::Add(kept, PendingScore{userId, score, ServerScriptUrl("")});
  self->ShowNote(keep ? "Not sent yet: the score will be sent later." : "The server did not take the score.");
  if (self->exitBtn) self->exitBtn->SetInteractable(true);
}

void GameoverPopupController::ShowNote(const std::string& text) {
  if (noteText) noteText->SetText(text);
}

void GameoverPopupController::OnExit() {
  LeaveSceneFor(kReadyScene);
}

}  // namespace ak
