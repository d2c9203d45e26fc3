#include "replay/replay_player.h"

#include "app/object_names.h"
#include "app/scene_names.h"
#include "data/data_controller.h"
#include "stage/gameover_popup_controller.h"

namespace ak::replay {

ReplayPlayer::ReplayPlayer(Engine& engine, InputSystem& input, Replay replay, bool recordedInput)
    : engine_(engine), input_(input), replay_(std::move(replay)), recordedInput_(recordedInput) {}

Result<void> ReplayPlayer::Start() {
  const Header& h = replay_.header;
  engine_.settings().Set("platform", h.platform);
  engine_.settings().Set(kPlaybackSetting, "1");

  ObjectRef system = engine_.CreateObject(kGameSystemObject);
  Ref<DataController> data = system->AddComponent<DataController>();
  engine_.scenes().KeepAcrossLoads(system);
  data->SetTables(h.tables.chars, h.tables.weapons, h.tables.enemies, h.tables.stages);
  UserData user;
  user.uID = h.userId;
  data->userData = {user};
  data->selectedChar = h.character;
  if (auto problem = data->TablesProblem())
    return Error{"the replay's tables cannot carry a stage: " + *problem};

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
  if (auto r = engine_.scenes().LoadNow(kStageScene); !r) return r.error();
  started_ = true;
  PrepareFrame();
  return {};
}

void ReplayPlayer::PrepareFrame() {
  if (next_ < replay_.frames.size()) engine_.clock().SetNextFrameTime(replay_.frames[next_].dt);
}

void ReplayPlayer::OnRender() {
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
