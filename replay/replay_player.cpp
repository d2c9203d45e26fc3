/*
 * Plays a recorded run by feeding the clock and the input from the replay's frames. Start() fills
 * the data holder, sets the clock and seed, hooks the input and only then loads the stage. From
 * there one index, next_, walks the frames: the input's frame source moves it when recorded input
 * is played, OnRender() when it is not. After each render the clock gets the time of the frame at
 * next_.
 */
#include "replay/replay_player.h"

#include "app/object_names.h"
#include "app/scene_names.h"
#include "data/data_controller.h"
#include "stage/gameover_popup_controller.h"

namespace ak::replay {

ReplayPlayer::ReplayPlayer(Engine& engine, InputSystem& input, Replay replay, bool recordedInput)
    : engine_(engine), input_(input), replay_(std::move(replay)), recordedInput_(recordedInput) {}

ReplayPlayer::~ReplayPlayer() {
  input_.SetFrameSource({});
}

Result<void> ReplayPlayer::Start() {
  const Header& h = replay_.header;
  engine_.settings().Set("platform", h.platform);
  engine_.settings().Set(kPlaybackSetting, "1");

  // Inside a game the run-long data holder is there already: it takes the replay's run, and
  // whoever plays it in a game puts the player's own back afterwards.
  Ref<DataController> data = DataController::Instance();
  if (!data) {
    ObjectRef system = engine_.CreateObject(kGameSystemObject);
    data = system->AddComponent<DataController>();
    engine_.scenes().KeepAcrossLoads(system);
  }
  data->SetTables(h.tables.chars, h.tables.weapons, h.tables.enemies, h.tables.stages);
  UserData user;
  user.uID = h.userId;
  data->userData = {user};
  data->selectedChar = h.character;
  // A refusal returns before the stage is loaded and leaves started_ false, so Done() stays false.
  if (auto checked = data->CheckTables(); !checked)
    return checked.error().Within("the replay's tables cannot carry a stage: ");

  Clock& clock = engine_.clock();
  if (h.fixedFrameTime > 0) {
    clock.UseFixedFrameTime(h.fixedFrameTime);
  } else {
    clock.UseGivenFrameTimes();
  }
  clock.SetPhysicsStep(h.physicsStep);
  clock.Resume(h.startFrame, h.startTime, h.physicsDebt);
  engine_.random().Seed(h.seed);

  if (recordedInput_) {
    input_.SetFrameSource([this] {
      if (next_ >= replay_.frames.size()) return InputFrame{};
      return replay_.frames[next_++].input;
    });
  }
  AK_TRY_VOID(engine_.scenes().LoadNow(kStageScene));
  started_ = true;
  // OnRender() only prepares the frame after the one just drawn, so the run's first frame time is
  // set here.
  PrepareFrame();
  return {};
}

void ReplayPlayer::Stop() {
  input_.SetFrameSource(nullptr);
  // With next_ at the end, PrepareFrame() sets no more times and Done() is true once the run has
  // started.
  next_ = replay_.frames.size();
}

void ReplayPlayer::PrepareFrame() {
  if (next_ < replay_.frames.size()) engine_.clock().SetNextFrameTime(replay_.frames[next_].dt);
}

void ReplayPlayer::OnRender() {
  // With recorded input the frame source has already moved next_; counting here too would skip
  // frames.
  if (!recordedInput_ && started_ && next_ < replay_.frames.size()) ++next_;
  PrepareFrame();
}

std::optional<RunResult> ReplayPlayer::Shown() const {
  Ref<GameoverPopupController> popup = GameoverPopupController::Instance();
  if (!popup || !popup->shownResult) return std::nullopt;
  return RunResult{popup->shownResult->first, popup->shownResult->second};
}

ReplayPlayer& InstallReplayPlayer(Engine& engine, InputSystem& input, Replay replay, bool recordedInput) {
  return engine.AddSystem<ReplayPlayer>(engine, input, std::move(replay), recordedInput);
}

}  // namespace ak::replay
