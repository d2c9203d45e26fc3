#pragma once
// Playing a replay as a program: `agekeeper --replay FILE`, windowed or headless, and the same
// headless, as a library function a checker can call without a window.
#include <cstdint>
#include <optional>

#include <vector>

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
};

struct HeadlessPlayOptions {
  bool keepLog = false;
};

// The replay played headless with the game's own stage code, as fast as the CPU allows; an
// error when the stage cannot be built from it. Makes and ends an engine of its own.
Result<PlaybackOutcome> PlayReplayHeadless(const replay::Replay& replay,
                                           const HeadlessPlayOptions& play = {});

// `--replay FILE`: 0 when the run came out as recorded, 1 when it did not, 2 when the file is
// refused (the reason on stderr).
int RunReplayCommand(const CommandLine& options, char** environ);

}  // namespace ak
