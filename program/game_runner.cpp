#include "program/game_runner.h"

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <optional>
#include <thread>

#include "app/scene_names.h"
#include "autoplay/auto_player.h"
#include "data/durable_queue.h"
#include "data/pending_replays.h"
#include "data/pending_scores.h"
#include "frontend/title_controller.h"
#include "frontend/watch_controller.h"
#include "platform/core/durable_file.h"
#include "platform/core/frame_pacer.h"
#include "platform/net/http_client.h"
#include "platform/services/games_service.h"
#include "program/game_config.h"
#include "program/presentation.h"
#include "program/replay_run.h"
#include "program/scene_dumps.h"
#include "program/watch_session.h"
#include "replay/replay_recorder.h"
#include "scenes/scenes.h"

namespace ak {

namespace {

// A signal handler may do little more than set a flag of this type. The frame loop polls it
// between frames, so on Ctrl+C the current frame completes and the recorder and dumps are still
// finished.
volatile std::sig_atomic_t interrupted = 0;
void OnSignal(int) {
  interrupted = 1;
}

bool Finished(const Engine& engine, const CommandLine& o, int64_t turns) {
  Engine& e = const_cast<Engine&>(engine);
  // A watched run's clock is the run's own: --watch counts the loop's turns.
  if (o.frames && (o.watchUrl.empty() ? e.clock().Frame() : turns) >= *o.frames) return true;
  if (!o.watchUrl.empty()) return false;
  if (o.seconds && e.clock().Time() + e.clock().DeltaTime() >= *o.seconds - 1e-9) return true;
  return false;
}

}  // namespace

int RunGame(int argc, char** argv, char** environ) {
  ParsedCommandLine parsed = ParseCommandLine(argc, argv);
  if (!parsed.options) {
    std::fputs(parsed.output.c_str(), parsed.exitCode == 0 ? stdout : stderr);
    return parsed.exitCode;
  }
  const CommandLine& options = *parsed.options;
  if (!options.replayFile.empty()) return RunReplayCommand(options, environ);

  Engine engine;
  if (auto r = ConfigureEngine(engine, options, environ); !r) {
    std::fprintf(stderr, "agekeeper: %s\n", r.error().message.c_str());
    return 2;
  }
  InstallPresentation(engine, options);
  if (auto r = LoadScriptedInput(engine, options); !r) {
    std::fprintf(stderr, "agekeeper: %s\n", r.error().message.c_str());
    return 2;
  }
  // What writes an earlier run's kill cut short left behind.
  for (const std::filesystem::path& folder :
       {PendingScores::File(engine.settings()).parent_path(), PendingReplays::Folder(engine.settings()),
        replay::ReplaysFolder(engine.settings())}) {
    RemoveStrayWrites(folder);
  }
  // Every stage run is recorded; the latest finished ones are kept.
  replay::ReplayRecorder* recorder =
      replay::InstallReplayRecorder(engine, {options.recordFile, replay::ReplaysFolder(engine.settings()), 20,
                                             ApplicationVersion(), options.autoplay});
  if (options.autoplay)
    autoplay::InstallAutoPlayer(engine, {options.autoplayCharacter, options.runs, options.autoplayIdle});
  // Headless, a frame waits for the answers in flight: game time stands still meanwhile, so
  // a run against a server plays the same on any machine. A window keeps real time.
  InstallHttpClient(engine).SetAwaitAnswers(options.headless);
  InstallGamesService(engine, GamesServiceConfigFrom(engine.settings()));
  // The ready scene's WATCH and --watch play checked runs through it.
  WatchSession* watch = InstallWatchSession(engine, !options.headless);
  RegisterScenes(engine);
  std::string first = options.scene.empty() ? kFirstScene : options.scene;
  if (!options.watchUrl.empty()) {
    engine.settings().Set(kWatchUrlSetting, options.watchUrl);
    first = kWatchScene;
  }
  if (!engine.scenes().Has(first)) {
    std::string names;
    for (const auto& n : engine.scenes().Names()) names += (names.empty() ? "" : ", ") + n;
    std::fprintf(stderr, "agekeeper: no scene named \"%s\" (scenes: %s)\n", first.c_str(), names.c_str());
    return 2;
  }
  if (auto r = engine.scenes().LoadNow(first); !r) {
    std::fprintf(stderr, "agekeeper: %s\n", r.error().message.c_str());
    return 2;
  }

  std::signal(SIGINT, OnSignal);
  std::signal(SIGTERM, OnSignal);
  constexpr auto kFramePeriod = std::chrono::microseconds(16667);
  FramePacer pacer;
  SceneDumps dumps(engine, options);
  int64_t turns = 0;
  while (!engine.QuitRequested() && !interrupted) {
    ++turns;
    if (watch && watch->Watching()) {
      // The watched run keeps its own time: paused, or at twice or four times its pace.
      const auto next = watch->Turn(FramePacer::Clock::now());
      dumps.AfterFrame();
      // Inside the game the clock is the watched run's until it is left: --frames and --seconds
      // count the game's own, given back then.
      if (!options.watchUrl.empty() && Finished(engine, options, turns)) break;
      if (!options.headless) std::this_thread::sleep_until(next);
      pacer.Restart();
      continue;
    }
    engine.RunFrame();
    dumps.AfterFrame();
    if (Finished(engine, options, turns)) break;
    // Headless, nobody reads the message: a run that cannot be watched ends the program.
    if (options.headless && !options.watchUrl.empty() && watch && watch->problem) break;
    if (!options.headless) {
      // Until a display paces the frames, hold the window's 60 Hz by the clock.
      pacer.Wait(kFramePeriod);
    } else if (const std::optional<double> until = engine.IdleUntil()) {
      // Nothing to do but wait on the outside world: frames go at the pace of their own
      // time instead of millions a second, and what stands on game time still moves.
      const double sleep = std::min(*until - engine.clock().WallTime(), engine.clock().FixedFrameTime());
      if (sleep > 0) std::this_thread::sleep_for(std::chrono::duration<double>(sleep));
    }
  }
  if (recorder) recorder->Finish();
  if (auto r = dumps.AtEnd(); !r) {
    std::fprintf(stderr, "agekeeper: %s\n", r.error().message.c_str());
    return 1;
  }
  if (!options.watchUrl.empty() && watch && watch->problem) {
    std::fprintf(stderr, "agekeeper: cannot watch %s: %s\n", options.watchUrl.c_str(),
                 watch->problem->c_str());
    return 2;
  }
  return 0;
}

}  // namespace ak
