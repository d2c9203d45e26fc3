#pragma once
// The built-in player (--autoplay): it looks at the finished frame as a person looks at the
// screen (object positions, which buttons show and can be pressed, the health bar) and answers
// with the inputs a person has, keys and axes or pointer presses, which reach the game in the
// next frame's input phase. It never calls the game's own operations.
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "autoplay/lane_tactics.h"
#include "platform/core/engine.h"
#include "platform/input/input_system.h"

namespace ak::autoplay {

struct Options {
  std::optional<int> character;  // the one to pick each run; absent: each in turn
  std::optional<int> runs;       // quit once this many runs are back at the ready scene
  bool idle = false;             // after START, nothing until the game is over
};

// Where the player's input goes: the input system's next input phase, or a watcher that only
// notes what the player would have done.
using InputSink = std::function<void(const ScriptedInput&)>;

// Its decisions follow from what the engine shows (the scene, the objects, the buttons, the
// game clock) and its own state alone, so the same frames give the same input every time.
class AutoPlayer : public EngineSystem {
 public:
  AutoPlayer(Engine& engine, InputSystem& input, Options options);
  AutoPlayer(Engine& engine, InputSink sink, Options options);

  // Decides after the frame is complete, when the screen shows what a person would react to.
  void OnRender() override;

  int RunsEnded() const { return runsEnded_; }

 private:
  void PlayTitle();
  void PlayReady();
  void PlayStage();
  void Move(Steer steer);
  void HoldAttack(bool hold);
  void ReleaseAll();
  // Presses the named button once it has been usable for a moment, as a person takes a
  // moment to read a screen; answers whether it pressed.
  bool PressWhenReady(std::string_view name);
  void Tap(std::string_view name);
  bool Usable(std::string_view name) const;
  bool Shown(std::string_view name) const;
  float HealthFraction() const;
  bool Phone() const;

  Engine& engine_;
  InputSink input_;
  Options options_;
  std::string scene_;
  int runsEnded_ = 0;
  int runsStarted_ = 0;
  bool sawGameOver_ = false;
  bool pickedCharacter_ = false;

  std::string waitingFor_;
  double waitingSince_ = 0;
  double nextPressAt_ = 0;
  std::optional<Vec2> pendingTapUp_;

  Steer steer_;
  bool padHeld_ = false;
  bool attackHeld_ = false;
  double attackPressedAt_ = 0;
};

// Adds the player after the input and interface systems, so it sees their frame; null, with
// an error line, when there is no input system to play through.
AutoPlayer* InstallAutoPlayer(Engine& engine, Options options);

}  // namespace ak::autoplay
