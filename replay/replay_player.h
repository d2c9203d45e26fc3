#pragma once
// Plays a replay: puts the run's tables, user and character in the data holder, seeds the
// random source and sets the clock as they were when the stage was built, builds the stage,
// and then gives every frame its recorded time and input. The game's own stage code does the
// rest, so the run comes out as it was recorded.
#include <optional>

#include "platform/core/engine.h"
#include "platform/input/input_system.h"
#include "replay/replay_format.h"

namespace ak::replay {

// Set while a replay plays, so the game-over popup sends nothing anywhere.
inline constexpr const char* kPlaybackSetting = "replay_playback";

class ReplayPlayer : public EngineSystem {
 public:
  // Without `recordedInput`, the frames keep their times but the game takes its input as it
  // comes (the built-in player's, to see what it would have done from the same start).
  ReplayPlayer(Engine& engine, InputSystem& input, Replay replay, bool recordedInput = true);
  // Takes back the frame source it gave the input, which outlives it.
  ~ReplayPlayer() override;
  ReplayPlayer(const ReplayPlayer&) = delete;
  ReplayPlayer& operator=(const ReplayPlayer&) = delete;

  // Builds the stage as it began; the engine's first frame from here is the run's first.
  Result<void> Start();
  // The input is the devices' again; the rest of the recorded frames are not played.
  void Stop();
  // Every recorded frame has run.
  bool Done() const { return next_ >= replay_.frames.size() && started_; }
  // The result the game-over popup showed, if it did.
  std::optional<RunResult> Shown() const;
  const Replay& replay() const { return replay_; }

  void OnRender() override;

 private:
  void PrepareFrame();

  Engine& engine_;
  InputSystem& input_;
  Replay replay_;
  bool recordedInput_ = true;
  size_t next_ = 0;
  bool started_ = false;
};

ReplayPlayer& InstallReplayPlayer(Engine& engine, InputSystem& input, Replay replay,
                                  bool recordedInput = true);

}  // namespace ak::replay
