#include "stage/gameover_popup_controller.h"

#include <string>
#include <utility>

#include "app/object_names.h"
#include "app/scene_change.h"
#include "app/scene_names.h"
#include "data/data_controller.h"
#include "data/durable_queue.h"
#include "data/pending_replays.h"
#include "data/pending_scores.h"
#include "data/run_id.h"
#include "data/server_exchange.h"
#include "platform/core/platform_info.h"
#include "platform/net/backoff.h"
#include "platform/services/games_service.h"
#include "stage/stage_controller.h"

namespace ak {

// Runs while the popup is still shown at the stage's start, before the stage hides it.
void GameoverPopupController::OnFirstFrame() {
  ageImg = Engine::Current().FindComponent<ui::Image>(kPopupAgeImg);
  waveText = Engine::Current().FindComponent<ui::Label>(kPopupWaveText);
  scoreText = Engine::Current().FindComponent<ui::Label>(kPopupScoreText);
  waveText->SetText("-");
  scoreText->SetText("-");
  noteText = Engine::Current().FindComponent<ui::Label>(kPopupNoteText);
  if (noteText) noteText->SetText("");
  exitBtn = Engine::Current().FindComponent<ui::Button>(kPopupExitBtn);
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
    LeaderBoardFailed(score);
    return;
  }
  Ref<GameoverPopupController> self(this);
  const std::string board = Engine::Current().settings().GetOr("leaderboard_id", "");
  games->ReportScore(static_cast<int64_t>(score), board, [self, score](bool reported) {
    if (!self) return;
    if (!reported) {
      self->LeaderBoardFailed(score);
      return;
    }
    LogInfo("Score Update Success");
    self->StartSequence(self->GameScoreUpdate(score));
  });
}

void GameoverPopupController::LeaderBoardFailed(int score) {
  LogInfo("Score Update Failed");
  // The board missing the score must neither trap the player nor lose the run: the game
  // server still gets it, as on the desktop.
  ShowNote("The leaderboard did not take the score.");
  StartSequence(GameScoreUpdate(score));
}

// Started on this popup, so it ends with it: `this` holds after every wait.
Sequence GameoverPopupController::GameScoreUpdate(int score) {
  Ref<DataController> data = DataController::Instance();
  if (!data || data->userData.empty()) {
    // The server's id of the player is row 0 of the record; without it nobody can be credited.
    LogError("Game Score Update Failed: no user record is held");
    // Nothing can be sent or kept, but the player must not be trapped on the popup.
    ShowNote("No player record is held: the score cannot be sent.");
    if (exitBtn) exitBtn->SetInteractable(true);
    co_return;
  }
  // A dealt run goes under its ticket, once; any other under a name of the game's own.
  std::string runId = std::exchange(data->runTicket, {});
  if (runId.empty()) runId = NewRunId();
  const PendingScore run{data->userData.front().uID, int32_t{score}, ServerScriptUrl(""), std::move(runId)};
  // On the disk before it is sent: a crash or a quit while the upload is in flight must not
  // lose the run. It leaves the file only on the server's yes or its refusal.
  const std::filesystem::path kept = PendingScores::File(Engine::Current().settings());
  const Result<void> keeping = PendingScores::Add(kept, run);
  const bool onDisk = keeping.ok();
  if (!onDisk) LogError("The run could not be kept on the device: " + keeping.error().message);
  // Its replay waits beside it, to go once the server has taken the score.
  PendingReplays::KeepFinishedRun({run.runId, run.userId, run.server});
  WebResponse answer;
  {
    PendingScores::InFlight mark(run.runId);
    // Runs that could not be sent before go too, beside this one.
    if (PendingScores::Load(kept).size() > (onDisk ? 1 : 0)) data->StartSequence(PendingScores::SendAll());
    answer = co_await PostAsWriter(protocol::kScoreScript,
                                   protocol::ScoreUploadForm(run.userId, run.score, run.runId), run.server,
                                   run.userId);
  }
  const UploadVerdict verdict = JudgeUpload(answer);
  // Settled in this process either way; a removal that did not reach the disk is tried again
  // at the next look, and the server stores a run sent again once.
  if (verdict != UploadVerdict::kTryLater) {
    if (auto removed = PendingScores::Remove(kept, run.runId); !removed) LogError(removed.error().message);
  }
  if (verdict == UploadVerdict::kTaken) {
    if (exitBtn) exitBtn->SetInteractable(true);
    LogInfo("Game Score Update Success");
    ShowDeviceTroubleOnce();
    if (data) data->StartSequence(PendingReplays::SendAll());
    co_return;
  }
  if (!answer.ok) {
    LogError(answer.error);
  } else {
    LogInfo("Game Score Update Failed");
  }
  // A failure must not trap the player on the popup, nor lose a run the server could still
  // take: that one stays on the device and is sent again after a wait.
  if (verdict == UploadVerdict::kRefused) {
    LogError("Score not kept: the server refused " + std::to_string(score) + ": " +
             UploadFailureText(answer));
    // Said once, on the run it cost: the player learns why, and the kept file stays small.
    const std::string noKey = NoKeyNote(answer, run.userId);
    if (!noKey.empty()) LogError(noKey);
    ShowNote(noKey.empty() ? "The server did not take the score." : noKey);
    // Without its score the server has nothing to check the replay against.
    if (auto removed =
            PendingReplays::Remove(PendingReplays::Folder(Engine::Current().settings()), run.runId);
        !removed)
      LogError(removed.error().message);
  } else if (!onDisk) {
    ShowNote("Not sent, and this device could not keep the score.");
    // This note says it already.
    (void)DurableQueue::CannotKeepNoteToShow();
  } else {
    LogInfo("Score kept for later: " + UploadFailureText(answer));
    ShowNote("Not sent yet: the score will be sent later.");
    data->StartSequence(PendingScores::SendAll(Backoff().NextDelay(answer)));
    data->StartSequence(PendingReplays::SendAll(Backoff().NextDelay(answer)));
  }
  if (exitBtn) exitBtn->SetInteractable(true);
}

void GameoverPopupController::ShowDeviceTroubleOnce() {
  // Once a run of the game: the player learns it once, not after every run.
  if (const std::string note = DurableQueue::CannotKeepNoteToShow(); !note.empty()) ShowNote(note);
}

void GameoverPopupController::ShowNote(const std::string& text) {
  if (noteText) noteText->SetText(text);
}

void GameoverPopupController::OnExit() {
  LeaveSceneFor(kReadyScene);
}

}  // namespace ak
