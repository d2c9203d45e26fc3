#pragma once
// Records every run of the stage: as the stage scene is built it reseeds the random source
// with a seed of its own and notes the clock, then takes each frame's time and the input the
// game saw, and the result once the game-over popup shows it. A finished run is kept among
// the latest in the replays folder; with a record file set, every run is also written there.
// The finished run's bytes are offered to its score upload, which keeps them to be sent.
#include <filesystem>
#include <optional>
#include <string>

#include "data/pending_replays.h"
#include "platform/core/engine.h"
#include "platform/input/input_system.h"
#include "replay/replay_format.h"

namespace ak::replay {

struct RecorderOptions {
  std::string recordFile;        // --record FILE; empty: none
  std::filesystem::path keepIn;  // the replays folder; empty: none
  int keep = 20;                 // finished runs kept there
  std::string gameVersion;
  bool autoplay = false;  // the built-in player plays: every run says so
};

class ReplayRecorder : public EngineSystem, public FinishedRunReplays {
 public:
  ReplayRecorder(Engine& engine, InputSystem& input, RecorderOptions options);
  // Takes back the listeners it gave the scenes and the input, which outlive it.
  ~ReplayRecorder() override;
  ReplayRecorder(const ReplayRecorder&) = delete;
  ReplayRecorder& operator=(const ReplayRecorder&) = delete;

  // Checks after each frame whether the run has ended.
  void OnRender() override;
  // Writes a run still going (the game quits or leaves the stage), unfinished.
  void Finish();
  // Ends the run at once when its result is shown (the popup asks in the frame it shows it,
  // before this frame's check), and hands its bytes over once.
  std::optional<std::string> TakeFinishedRun() override;

  // The run being recorded, or the last one ended.
  const std::optional<Replay>& Current() const { return run_; }
  bool Recording() const { return recording_; }

 private:
  void StageBuilding();
  void Record(const InputFrame& frame);
  void End();
  void EndIfShown();

  Engine& engine_;
  InputSystem& input_;
  RecorderOptions options_;
  std::optional<Replay> run_;
  bool recording_ = false;
  bool described_ = false;               // the header's tables, character and user are taken
  double seconds_ = 0;                   // of the frames recorded
  std::optional<std::string> finished_;  // the last finished run's bytes, until taken
};

// The replays folder: setting "replays_folder", by default the game's data folder.
std::filesystem::path ReplaysFolder(const Settings& settings);

// Keeps `bytes` as a new file in `folder`, then removes the oldest beyond `keep`. Answers the
// file written.
Result<std::filesystem::path> KeepReplay(const std::filesystem::path& folder, const std::string& bytes,
                                         int keep);

// Installs the recorder; null when there is no input system.
ReplayRecorder* InstallReplayRecorder(Engine& engine, RecorderOptions options);

}  // namespace ak::replay
