#pragma once
// Playing a replay as a program: `agekeeper --replay FILE`, windowed or headless, and the same
// headless, as a library function a checker can call without a window.
#include <cstdint>
#include <optional>

#include <vector>

#include "autoplay/player_watch.h"
#include "platform/core/command_line.h"
#include "platform/core/log.h"
#include "platform/core/result.h"
#include "replay/replay_format.h"

namespace ak {

struct PlaybackOutcome {
  int64_t frames = 0;                      // frames played
  std::optional<replay::RunResult> shown;  // what the game-over popup showed
  // The run came out as recorded: the same result, or none where none was recorded.
  bool matches = false;
  std::vector<LogLine> log;  // the playback's log, when asked for
  // How much of the input the built-in player's decisions account for, when asked for.
  std::optional<autoplay::Likeness> likeness;
};

struct HeadlessPlayOptions {
  bool keepLog = false;
  // Plays the built-in player beside the run, to compare its decisions with the input, in the
  // windows autoplay::WatchWindows places by the frames' digest.
  bool watchBuiltInPlayer = false;
};

// The replay played headless with the game's own stage code, as fast as the CPU allows; an
// error when the stage cannot be built from it. Makes and ends an engine of its own.
Result<PlaybackOutcome> PlayReplayHeadless(const replay::Replay& replay,
                                           const HeadlessPlayOptions& play = {});

// The built-in player's own run from the replay's start (its tables, character, seed, clock and
// frame times), its input against the replay's, frame for frame: a recording of the built-in
// player changed in its file (the mark taken off, the input moved a frame on, a few frames
// changed) is still its own run. It stops early once the input is plainly not the player's,
// and plays at most kBuiltInRunSeconds of game time, so it costs a check little.
inline constexpr double kBuiltInRunSeconds = 60;
Result<autoplay::Likeness> CompareWithBuiltInRun(const replay::Replay& replay);

// `--replay FILE`: 0 when the run came out as recorded, 1 when it did not, 2 when the file is
// refused (the reason on stderr).
int RunReplayCommand(const CommandLine& options, char** environ);

}  // namespace ak
