#pragma once
// Watching a checked run inside the game: the bytes a screen fetched are played by the same
// replay player the server's checker uses, in the stage with its normal HUD and a bar of
// controls (pause, 1x/2x/4x, leave; keys Space, 1, 2, Right and Escape). The program's loop
// hands its turns to the session while it plays, so a paused run's frames do not run at all
// and a fast one runs them sooner. Once left or over, the player's own run data, clock and
// settings are put back as they were, and the game returns to the ready scene (or quits).
// Nothing of a watched run is recorded, kept or sent.
#include <memory>
#include <optional>
#include <string>

#include "data/records.h"
#include "data/replay_watcher.h"
#include "platform/core/engine.h"
#include "platform/input/input_system.h"
#include "program/playback_pace.h"
#include "replay/replay_format.h"
#include "replay/replay_player.h"
#include "scenes/watch_controls.h"

namespace ak {

class WatchSession : public ReplayWatcher {
 public:
  // `realTime`: a window, paced by the clock; headless, frames run as fast as they can.
  WatchSession(Engine& engine, InputSystem& input, bool realTime);
  ~WatchSession() override;

  Result<void> Watch(std::string bytes, After after) override;
  bool Watching() const override { return pending_.has_value() || player_ != nullptr; }

  // One turn of the program's loop while Watching(), between two engine frames: starts the
  // run handed over, runs its frame when one is due, or (paused) only reads the viewer's
  // input and draws; ends the watch once left or over. Answers when the next turn is due.
  PlaybackPace::Clock::time_point Turn(PlaybackPace::Clock::time_point now);

  // The viewer's controls, also for the tests.
  void TogglePause(PlaybackPace::Clock::time_point now);
  void SetSpeed(int times, PlaybackPace::Clock::time_point now);
  void Leave() { leave_ = true; }
  bool Paused() const { return pace_.Paused(); }
  int Speed() const { return pace_.Speed(); }
  const replay::ReplayPlayer* Player() const { return player_.get(); }

  void OnInput() override;
  void OnRender() override;

 private:
  // What a watch borrows and gives back.
  struct Kept {
    bool hadData = false;
    int32_t selectedChar = 0;
    std::string runTicket;
    std::vector<UserData> userData;
    std::vector<EnemyData> enemyData;
    std::vector<StageData> stageData;
    std::vector<CharacterData> charData;
    std::vector<WeaponData> weaponData;
    std::optional<std::string> platform;
    std::optional<std::string> playback;
    double fixedFrameTime = 0;
    double physicsStep = 0;
    int64_t frame = 0;
    double time = 0;
    double physicsDebt = 0;
  };
  Result<void> Begin();
  void End();
  void Keep();
  void GiveBack();
  void ReadViewer(PlaybackPace::Clock::time_point now);
  bool Pressed(const ObjectRef& control) const;

  Engine& engine_;
  InputSystem& input_;
  bool realTime_;
  std::optional<replay::Replay> pending_;
  After after_ = After::kReadyScene;
  std::unique_ptr<replay::ReplayPlayer> player_;
  Kept kept_;
  WatchControls controls_;
  PlaybackPace pace_;
  bool leave_ = false;
  std::optional<PlaybackPace::Clock::time_point> overAt_;
};

// Installs the session as the engine's replay watcher; null without an input system.
WatchSession* InstallWatchSession(Engine& engine, bool realTime);

}  // namespace ak
