/*
 * Plays a replay inside the running game's own engine and then puts the engine back as it was.
 * Watch only parses the bytes and parks the result; the program's loop then calls Turn, which
 * begins the run, runs its frames and ends it, so the changeovers fall between engine frames.
 * Begin saves the run data, settings and clock that End restores. The viewer's keys and clicks
 * only change the pace or set leave_, which later turns act on.
 */
#include "program/watch_session.h"

#include "app/object_names.h"
#include "app/scene_names.h"
#include "data/data_controller.h"
#include "platform/render/render_system.h"
#include "platform/ui/rect.h"

namespace ak {

namespace {

using Steady = PlaybackPace::Clock;

// The game-over popup stays this long before the watch ends by itself.
constexpr auto kOverHold = std::chrono::seconds(2);
// The frames after the recorded ones have no recorded time: they are shown at 60 Hz.
constexpr double kDisplayFrame = 1.0 / 60.0;

bool Bit(uint16_t bits, Key key) {
  return (bits >> static_cast<int>(key)) & 1u;
}

std::optional<std::string> Setting(const Settings& settings, const char* key) {
  return settings.Get(key);
}

// A setting that was absent is removed rather than set to an empty text, so a later Get still
// finds none.
void Restore(Settings& settings, const char* key, const std::optional<std::string>& value) {
  if (value) {
    settings.Set(key, *value);
  } else {
    settings.Remove(key);
  }
}

}  // namespace

WatchSession::WatchSession(Engine& engine, InputSystem& input, bool realTime)
    : engine_(engine), input_(input), realTime_(realTime), pace_(realTime) {}

WatchSession::~WatchSession() = default;

// Unreadable bytes are refused here, before any member changes. On success Watching() is true at
// once, though the run begins only on the next Turn.
Result<void> WatchSession::Watch(std::string bytes, After after) {
  if (Watching()) return Error{"a run is being watched already"};
  auto replay = replay::Read(bytes);
  if (!replay) return replay.error();
  pending_ = std::move(replay).value();
  after_ = after;
  problem.reset();
  return {};
}

Steady::time_point WatchSession::Turn(Steady::time_point now) {
  if (pending_) {
    // Begin empties pending_ even when it fails, so a replay that cannot start is not tried again
    // on the next turn.
    if (auto begun = Begin(); !begun) {
      problem = "The replay cannot be played: " + begun.error().message + ".";
      engine_.log().Error("Watch: " + *problem);
      if (after_ == After::kQuit) engine_.Quit();
    }
    return now;
  }
  if (!player_) return now;
  // Tested before the pause, so a paused run can still be left and the hold also runs out during a
  // pause. With the end seen at 10.0 s, a real-time turn at 11.5 goes on and one at 12.0 ends the
  // watch; headless, the next turn ends it.
  if (leave_ || (overAt_ && (!realTime_ || now - *overAt_ >= kOverHold))) {
    End();
    return now;
  }
  if (pace_.Paused()) {
    // The run stands still: no frame of it runs, the window is kept alive and drawn.
    input_.PollDevicesOnly();
    ReadViewer(now);
    if (RenderSystem* render = engine_.GetSystem<RenderSystem>()) render->OnRender();
    return pace_.Next(now);
  }
  if (!pace_.Due(now)) return pace_.Next(now);
  // Asked before the frame runs, because that frame may be the last recorded one and must still be
  // shown for its own recorded time.
  const bool recorded = !player_->Done();
  engine_.RunFrame();
  pace_.Ran(recorded ? engine_.clock().DeltaTime() : kDisplayFrame);
  if (player_ && player_->Done() && !overAt_) {
    overAt_ = now;
    engine_.log().Info("Watch: the run is over");
  }
  return pace_.Next(now);
}

Result<void> WatchSession::Begin() {
  // Has to come before the player starts, or GiveBack would restore the replay's values instead of
  // the game's own.
  Keep();
  const std::string user = pending_->header.userId;
  std::string caption = "WATCHING " + user;
  if (pending_->result) caption += "  " + std::to_string(pending_->result->score);
  player_ = std::make_unique<replay::ReplayPlayer>(engine_, input_, std::move(*pending_));
  pending_.reset();
  if (auto started = player_->Start(); !started) {
    // Undoes the start in the order End uses: the player goes first, then the kept state returns,
    // and only then is the ready scene loaded, so that it opens on the game's own data.
    player_->Stop();
    player_.reset();
    GiveBack();
    if (after_ == After::kReadyScene) {
      if (auto loaded = engine_.scenes().LoadNow(kReadyScene); !loaded)
        engine_.log().Error("Watch: " + loaded.error().message);
    }
    return started.error();
  }
  // The bar is no part of the run's world: the stage's own pause leaves it alone.
  const PauseScope scope = engine_.ScenePauseScope();
  // Empty only while the bar is built; the scope is put back straight after for whatever is made
  // later.
  engine_.SetScenePauseScope({});
  controls_ = AddWatchControls(engine_, caption);
  engine_.SetScenePauseScope(scope);
  // A new pace drops the pause and speed of an earlier watch. The two resets below matter as much:
  // a leftover leave_ or overAt_ could end this run on its next turn.
  pace_ = PlaybackPace(realTime_);
  pace_.Start(Steady::now());
  leave_ = false;
  overAt_.reset();
  engine_.log().Info("Watch: playing the run of " + user);
  return {};
}

void WatchSession::End() {
  player_->Stop();
  player_.reset();
  controls_ = {};
  GiveBack();
  engine_.log().Info("Watch: left the run");
  if (after_ == After::kQuit) {
    engine_.Quit();
    return;
  }
  if (auto loaded = engine_.scenes().LoadNow(kReadyScene); !loaded)
    engine_.log().Error("Watch: " + loaded.error().message);
}

void WatchSession::Keep() {
  kept_ = {};
  if (Ref<DataController> data = DataController::Instance()) {
    kept_.hadData = true;
    kept_.selectedChar = data->selectedChar;
    kept_.runTicket = data->runTicket;
    kept_.userData = data->userData;
    kept_.enemyData = data->enemyData;
    kept_.stageData = data->stageData;
    kept_.charData = data->charData;
    kept_.weaponData = data->weaponData;
  }
  const Settings& settings = engine_.settings();
  kept_.platform = Setting(settings, "platform");
  kept_.playback = Setting(settings, replay::kPlaybackSetting);
  const Clock& clock = engine_.clock();
  // Zero stands for a clock on real time; GiveBack tests for it to choose the mode.
  kept_.fixedFrameTime = clock.IsFixed() ? clock.FixedFrameTime() : 0;
  kept_.physicsStep = clock.PhysicsStep();
  kept_.frame = clock.Frame();
  kept_.time = clock.Time();
  kept_.physicsDebt = clock.PhysicsDebt();
}

void WatchSession::GiveBack() {
  // Without a controller at Keep time there is nothing saved, and writing the empty tables back
  // would wipe those of one created since.
  if (Ref<DataController> data = DataController::Instance(); data && kept_.hadData) {
    data->selectedChar = kept_.selectedChar;
    data->runTicket = kept_.runTicket;
    data->userData = kept_.userData;
    data->SetTables(kept_.charData, kept_.weaponData, kept_.enemyData, kept_.stageData);
  }
  Settings& settings = engine_.settings();
  Restore(settings, "platform", kept_.platform);
  Restore(settings, replay::kPlaybackSetting, kept_.playback);
  Clock& clock = engine_.clock();
  if (kept_.fixedFrameTime > 0) {
    clock.UseFixedFrameTime(kept_.fixedFrameTime);
  } else {
    clock.UseRealTime();
  }
  clock.SetPhysicsStep(kept_.physicsStep);
  // Frame count, time and physics debt return to their values from before the watch, so game time
  // does not jump by the length of the watched run.
  clock.Resume(kept_.frame, kept_.time, kept_.physicsDebt);
}

void WatchSession::TogglePause(Steady::time_point now) {
  pace_.SetPaused(!pace_.Paused(), now);
  engine_.log().Info(pace_.Paused() ? "Watch: paused" : "Watch: playing");
}

void WatchSession::SetSpeed(int times, Steady::time_point now) {
  if (times == pace_.Speed()) return;
  pace_.SetSpeed(times, now);
  engine_.log().Info("Watch: speed " + std::to_string(times) + "x");
}

bool WatchSession::Pressed(const ObjectRef& control) const {
  if (!control) return false;
  Ref<ui::Rect> rect = control->GetComponent<ui::Rect>();
  auto box = rect ? ui::RectOnScreen(*rect) : std::nullopt;
  if (!box) return false;
  // Reads the device's pointers, not the replay's, so recorded taps cannot work the bar. Only the
  // press counts, so a held pointer does not toggle again each frame.
  for (const PointerEvent& p : input_.DeviceFrame().pointers) {
    if (p.kind != PointerEvent::Kind::kDown) continue;
    const auto [x, y, w, h] = *box;
    if (p.position.x >= x && p.position.x <= x + w && p.position.y >= y && p.position.y <= y + h) return true;
  }
  return false;
}

// Space and the pause button in the same frame make one toggle, not two. Speed requests are
// applied in order, so the last one wins; Right goes 1, 2, 4 and back to 1.
void WatchSession::ReadViewer(Steady::time_point now) {
  const InputFrame& viewer = input_.DeviceFrame();
  if (Bit(viewer.down, Key::kSpace) || Pressed(controls_.pause)) TogglePause(now);
  if (Bit(viewer.down, Key::k1)) SetSpeed(1, now);
  if (Bit(viewer.down, Key::k2)) SetSpeed(2, now);
  // Right steps up through the speeds and round again.
  if (Bit(viewer.down, Key::kRight)) SetSpeed(pace_.Speed() >= 4 ? 1 : pace_.Speed() * 2, now);
  for (size_t i = 0; i < kWatchSpeeds.size(); ++i)
    if (Pressed(controls_.speeds[i])) SetSpeed(kWatchSpeeds[i], now);
  // On the key's release, so the press cannot reach the scene that follows.
  if (Bit(viewer.up, Key::kEscape) || Pressed(controls_.leave)) Leave();
}

void WatchSession::OnInput() {
  if (player_) ReadViewer(Steady::now());
}

void WatchSession::OnRender() {
  if (!player_) return;
  // The session owns this player itself, so it passes the engine's render call on to it.
  player_->OnRender();
  ShowWatchState(controls_, pace_.Paused(), pace_.Speed());
}

WatchSession* InstallWatchSession(Engine& engine, bool realTime) {
  InputSystem* input = engine.GetSystem<InputSystem>();
  if (!input) return nullptr;
  return &engine.AddSystem<WatchSession>(engine, *input, realTime);
}

}  // namespace ak
