/*
 * Plays a recorded run through a real engine in one of three ways: headless to see whether it ends
 * as recorded, headless with the built-in player acting in its place to compare the two inputs, or
 * as a command, windowed or not. Each way configures an engine of its own, hands it to SetUp, then
 * runs frames until the player is done or the engine wants to quit. The player pointer from SetUp
 * is used only while that engine lives.
 */
#include "program/replay_run.h"

#include <chrono>
#include <csignal>
#include <cstdio>

#include "autoplay/auto_player.h"
#include "platform/core/frame_pacer.h"
#include "platform/input/input_system.h"
#include "platform/net/http_client.h"
#include "platform/services/games_service.h"
#include "program/game_config.h"
#include "program/presentation.h"
#include "replay/replay_player.h"
#include "scenes/scenes.h"

namespace ak {

namespace {

// The handler only sets this flag, in a type a signal handler may write. The command's loops read
// it between frames and nothing sets it back to 0, so one signal ends both the run and the hold
// after it.
volatile std::sig_atomic_t interrupted = 0;
void OnSignal(int) {
  interrupted = 1;
}

// The configured engine set up to play: the presentation, the scenes, and the player in front
// of the input. The caller's options decide the window.
Result<replay::ReplayPlayer*> SetUp(Engine& engine, const CommandLine& options, replay::Replay replay,
                                    bool recordedInput = true) {
  InstallPresentation(engine, options);
  InputSystem* input = engine.GetSystem<InputSystem>();
  if (!input) return Error{"no input system to play through", ErrorKind::kUnavailable};
  InstallHttpClient(engine).SetAwaitAnswers(options.headless);
  // The games service below is configured from these settings, so the recorded platform has to be
  // in them first. It is also read before the replay is moved into the player.
  engine.settings().Set("platform", replay.header.platform);
  InstallGamesService(engine, GamesServiceConfigFrom(engine.settings()));
  RegisterScenes(engine);
  replay::ReplayPlayer& player =
      replay::InstallReplayPlayer(engine, *input, std::move(replay), recordedInput);
  AK_TRY_VOID(player.Start());
  return &player;
}

// Both results are optional: two absent ones match, an absent one never matches a present one. A
// run that stops with nothing shown fails against a recording that ended at wave 7.
PlaybackOutcome OutcomeOf(const replay::ReplayPlayer& player, int64_t frames) {
  PlaybackOutcome out;
  out.frames = frames;
  out.shown = player.Shown();
  out.matches = out.shown == player.replay().result;
  return out;
}

}  // namespace

Result<PlaybackOutcome> PlayReplayHeadless(const replay::Replay& replay, const HeadlessPlayOptions& play) {
  CommandLine options;
  options.headless = true;
  Engine engine;
  engine.log().SetStderr(false);
  engine.log().SetCapture(play.keepLog);
  AK_TRY_VOID(ConfigureEngineWithoutUserFiles(engine, options));
  AK_TRY(player, SetUp(engine, options, replay));
  autoplay::BuiltInPlayerWatch* watch = nullptr;
  if (play.watchBuiltInPlayer) {
    // Placed by the frames themselves: a file cannot both choose them and know where they are watched.
    const Sha256Digest frames = replay::FramesDigest(replay);
    uint64_t seed = 0;
    // Packs the first eight digest bytes, the first one highest: 00 00 00 00 00 00 01 02 gives 1 *
    // 256 + 2 = 258.
    for (size_t i = 0; i < 8; ++i) seed = seed << 8 | frames[i];
    watch = autoplay::InstallBuiltInPlayerWatch(
        engine, autoplay::WatchWindows(static_cast<int64_t>(replay.frames.size()), seed));
  }
  int64_t frames = 0;
  while (!player->Done() && !engine.QuitRequested()) {
    engine.RunFrame();
    ++frames;
  }
  PlaybackOutcome outcome = OutcomeOf(*player, frames);
  if (play.keepLog) outcome.log = engine.log().Lines();
  if (watch) outcome.likeness = watch->Result();
  return outcome;
}

Result<autoplay::Likeness> CompareWithBuiltInRun(const replay::Replay& replay) {
  // Looked at this often: given up on once, over this many actions, the player's account for
  // less than this share of them (a person's input, at once); done once they account for this
  // share of that many.
  constexpr int64_t kLookEvery = 30;
  // A share of 0.15 over 12 actions ends the run at the next look; 0.5 meets neither test and goes
  // on to the time limit or the last frame; 0.8 ends it once 400 actions are counted.
  constexpr int64_t kLookAfterActions = 12;
  constexpr double kGiveUpBelow = 0.2;
  constexpr int64_t kSureAfterActions = 400;
  constexpr double kSureFrom = 0.8;
  CommandLine options;
  options.headless = true;
  Engine engine;
  engine.log().SetStderr(false);
  AK_TRY_VOID(ConfigureEngineWithoutUserFiles(engine, options));
  // The false keeps the recorded input out of this engine, so the built-in player installed below
  // is the one that acts.
  AK_TRY(player, SetUp(engine, options, replay, false));
  InputSystem* input = engine.GetSystem<InputSystem>();
  if (!autoplay::InstallAutoPlayer(engine, {}))
    return Error{"no input system for the built-in player", ErrorKind::kUnavailable};
  InputFrame own;
  input->SetFrameObserver([&own](const InputFrame& f) { own = f; });
  autoplay::LikenessCount count;
  InputFrame lastRecorded, lastOwn;
  // The clock carries the recorded time, so the limit counts from there: a replay that starts at
  // 12.5 stops at 72.5.
  const double until = replay.header.startTime + kBuiltInRunSeconds;
  for (const replay::Frame& recorded : replay.frames) {
    if (player->Done() || engine.QuitRequested() || engine.clock().Time() >= until) break;
    engine.RunFrame();
    // An action lies between two successive frames, so each side is measured against its own
    // previous frame, and the first frame against an empty input.
    count.Add(autoplay::ActionBetween(lastRecorded, recorded.input), autoplay::ActionBetween(lastOwn, own));
    lastRecorded = recorded.input;
    lastOwn = own;
    if (count.Frames() % kLookEvery == 0) {
      const autoplay::Likeness l = count.Best();
      if (l.acting >= kLookAfterActions && l.Share() < kGiveUpBelow) break;
      if (l.acting >= kSureAfterActions && l.Share() >= kSureFrom) break;
    }
  }
  return count.Best();
}

int RunReplayCommand(const CommandLine& options, char** environ) {
  auto replay = replay::ReadFile(options.replayFile);
  if (!replay) {
    std::fprintf(stderr, "agekeeper: cannot play %s: %s\n", options.replayFile.c_str(),
                 replay.error().message.c_str());
    return 2;
  }
  Engine engine;
  // If configuration fails, SetUp is not called and the error leaves by the same path as a failed
  // setup. The replay is moved away here, so later code reads the player's copy.
  Result<void> configured = ConfigureEngine(engine, options, environ);
  auto player = configured ? SetUp(engine, options, std::move(replay).value())
                           : Result<replay::ReplayPlayer*>(configured.error());
  if (!player) {
    std::fprintf(stderr, "agekeeper: cannot play %s: %s\n", options.replayFile.c_str(),
                 player.error().message.c_str());
    return 2;
  }
  std::signal(SIGINT, OnSignal);
  std::signal(SIGTERM, OnSignal);
  using Clock = std::chrono::steady_clock;
  FramePacer pacer;
  int64_t frames = 0;
  while (!(*player)->Done() && !engine.QuitRequested() && !interrupted) {
    engine.RunFrame();
    ++frames;
    if (options.frames && frames >= *options.frames) break;
    // Counted from the recorded start, not from zero: a start at 40 with a limit of 10 seconds
    // stops at 50.
    if (options.seconds && engine.clock().Time() - (*player)->replay().header.startTime >= *options.seconds)
      break;
    if (!options.headless) {
      // Watchable: each frame shown for the time it took when it was recorded.
      pacer.Wait(std::chrono::duration_cast<Clock::duration>(
          std::chrono::duration<double>(engine.clock().DeltaTime())));
    }
  }
  PlaybackOutcome outcome = OutcomeOf(**player, frames);
  if (!options.headless && (*player)->Done()) {
    // The last picture (the game-over popup) stays a moment before the window goes.
    const auto until = Clock::now() + std::chrono::seconds(2);
    while (Clock::now() < until && !engine.QuitRequested() && !interrupted) {
      engine.RunFrame();
      pacer.Wait(std::chrono::milliseconds(16));
    }
  }
  // Zero here says nothing about a match, since the run was cut off before its end could be
  // compared.
  if (!(*player)->Done()) return 0;  // stopped early, as asked
  if (!outcome.matches) {
    auto text = [](const std::optional<replay::RunResult>& r) {
      return r ? "wave " + std::to_string(r->wave) + ", score " + std::to_string(r->score)
               : std::string("no result");
    };
    engine.log().Error("Replay: the run came out as " + text(outcome.shown) + ", recorded as " +
                       text((*player)->replay().result));
    return 1;
  }
  return 0;
}

}  // namespace ak
