#pragma once
// A stage run recorded in this process: the engine set up as the game sets it up, the stage
// opened directly with the chosen character, the built-in player at the keys or the pad.
#include <cstdint>
#include <deque>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "app/object_names.h"
#include "autoplay/auto_player.h"
#include "data/data_controller.h"
#include "platform/input/input_system.h"
#include "platform/net/http_client.h"
#include "platform/services/games_service.h"
#include "program/game_config.h"
#include "program/presentation.h"
#include "replay/replay_recorder.h"
#include "scenes/scenes.h"

namespace ak::test {

struct RecordedRun {
  std::optional<replay::Replay> replay;
  std::vector<LogLine> log;
};

struct RunPlan {
  std::filesystem::path data;  // laid over the shipped resources
  std::string platform = "desktop";
  int character = 0;
  uint64_t seed = 1;
  int64_t maxFrames = 20000;
  // Stage runs played to their end in the same engine before the recorded one, as a game
  // session plays them: what they leave behind must not reach the recorded run.
  int earlierRuns = 0;
  // Each frame's time, as a window's clock gives it; absent: the fixed 1/60 s.
  std::function<double()> frameTime = {};
  // Frames of the run at which the player presses Escape (and lets go on the next).
  std::vector<int64_t> pauses = {};
  // The built-in player's input on its way to the game, as a changed client would pass it on.
  std::function<autoplay::InputSink(autoplay::InputSink)> builtInPlayerThrough = {};
  // Its input reaches the game this many frames after it decides: a slower player, whose
  // input is no longer the built-in player's (past the lags the checker looks at).
  int64_t builtInPlayerLate = 0;
  // The run ticket the server dealt (its seed seeds the stage), as the game holds it at START.
  std::string runTicket = {};
};

// A run the checker takes for a person's: the built-in player a third of a second slow.
inline constexpr int64_t kSlowerThanTheBuiltInPlayer = 20;

inline RecordedRun RecordStageRun(const RunPlan& plan) {
  CommandLine options;
  options.headless = true;
  options.dataDir = plan.data.string();
  options.platform = plan.platform;
  options.seed = plan.seed;
  char* noEnvironment[] = {nullptr};
  RecordedRun out;
  Engine engine;
  engine.log().SetStderr(false);
  engine.log().SetCapture(true);
  if (!ConfigureEngine(engine, options, noEnvironment)) return out;
  // Nothing listens here: the upload at the game-over popup fails at once, after the run.
  engine.settings().Set("server", "http://127.0.0.1:1/");
  InstallPresentation(engine, options);
  replay::ReplayRecorder* recorder = replay::InstallReplayRecorder(engine, {});
  std::deque<std::pair<int64_t, ScriptedInput>> late;
  int64_t frame = 0;
  if (plan.builtInPlayerLate > 0) {
    engine.AddSystem<autoplay::AutoPlayer>(
        engine, [&late, &frame](const ScriptedInput& e) { late.emplace_back(frame, e); },
        autoplay::Options{plan.character, std::nullopt});
  } else if (plan.builtInPlayerThrough) {
    InputSystem& in = *engine.GetSystem<InputSystem>();
    engine.AddSystem<autoplay::AutoPlayer>(
        engine, plan.builtInPlayerThrough([&in](const ScriptedInput& e) { in.Push(e); }),
        autoplay::Options{plan.character, std::nullopt});
  } else {
    autoplay::InstallAutoPlayer(engine, {plan.character, std::nullopt});
  }
  InstallHttpClient(engine);
  InstallGamesService(engine, GamesServiceConfigFrom(engine.settings()));
  RegisterScenes(engine);
  if (plan.frameTime) engine.clock().UseGivenFrameTimes();
  ObjectRef system = engine.CreateObject(kGameSystemObject);
  Ref<DataController> data = system->AddComponent<DataController>();
  data->selectedChar = plan.character;
  data->runTicket = plan.runTicket;
  engine.scenes().KeepAcrossLoads(system);
  InputSystem* input = engine.GetSystem<InputSystem>();
  for (int run = 0; run <= plan.earlierRuns; ++run) {
    if (!engine.scenes().LoadNow("Stage")) return out;
    for (int64_t i = 0; i < plan.maxFrames; ++i) {
      for (int64_t at : plan.pauses) {
        if (i != at && i != at + 1) continue;
        ScriptedInput key;
        key.kind = i == at ? ScriptedInput::Kind::kKeyDown : ScriptedInput::Kind::kKeyUp;
        key.key = Key::kEscape;
        input->Push(key);
      }
      while (!late.empty() && late.front().first + plan.builtInPlayerLate <= frame) {
        input->Push(late.front().second);
        late.pop_front();
      }
      if (plan.frameTime) engine.clock().SetNextFrameTime(plan.frameTime());
      engine.RunFrame();
      ++frame;
      if (!recorder->Recording()) break;
    }
  }
  recorder->Finish();
  out.replay = recorder->Current();
  out.log = engine.log().Lines();
  return out;
}

// The lines from the stage's first frame to the result, as the log file writes them. What
// follows the result in its frame is the upload, which a playback leaves out.
inline std::vector<std::string> StageLines(const std::vector<LogLine>& log, int64_t startFrame) {
  std::vector<std::string> out;
  for (const LogLine& l : log) {
    if (l.frame <= startFrame) continue;
    // An earlier run's score still on its way goes on beside the stage; a playback sends none.
    if (l.message.starts_with("Kept score ")) continue;
    out.push_back(Log::Format(l));
    if (l.message.starts_with("Game Result: ")) break;
  }
  return out;
}

}  // namespace ak::test
