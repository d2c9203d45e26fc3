#pragma once
// Keys, axes and pointers, read once per frame in OnInput so every reader sees the same
// state for the whole frame. Sources: SDL's events when a window exists (keyboard, mouse,
// touch, game controllers) and a scripted input list.
#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string_view>
#include <vector>

#include "platform/core/engine.h"
#include "platform/input/input_frame.h"
#include "platform/input/input_script.h"
#include "platform/input/key.h"
#include "platform/input/pointer.h"

namespace ak {

class InputSystem : public EngineSystem {
 public:
  explicit InputSystem(Engine& engine);
  ~InputSystem() override;

  void OnInput() override;

  bool GetKey(Key key) const { return held_[Index(key)]; }
  bool GetKeyDown(Key key) const { return down_[Index(key)]; }
  bool GetKeyUp(Key key) const { return up_[Index(key)]; }
  // True for the frame after the window lost the focus or the app went to the background.
  bool FocusLost() const { return focusLost_; }
  // As the platform reports a lost focus: the game sees it from the next input phase.
  void LoseFocus() { focusLostPending_ = true; }
  // "Horizontal" (right positive) or "Vertical" (up positive), in [-1, 1]; 0 for other names.
  float GetAxis(std::string_view axis) const;

  // This frame's pointer events in the 1920x1080 reference frame, mouse and touch alike.
  const std::vector<PointerEvent>& PointerEvents() const { return pointers_; }

  // Maps window coordinates, as SDL reports the mouse (points, not high-DPI drawable pixels),
  // to the reference frame; the letterbox lives in render. Default: identity.
  void SetWindowToReference(std::function<Vec2(float windowX, float windowY)> map);
  // The centre of the named active object's rectangle in reference coordinates, for `click`.
  void SetClickResolver(std::function<std::optional<Vec2>(std::string_view objectName)> resolver);

  // Replaces the scripted input; each event applies at the first frame whose game time reaches it.
  void SetScript(std::vector<ScriptedInput> events);
  bool ScriptFinished() const;
  // Input made by a program playing the game, as the scripted kinds: applied at the start of
  // the next input phase, so it reaches the game exactly as a device's would.
  void Push(ScriptedInput event);

  // What the game sees this frame, as a replay holds it.
  InputFrame Frame() const;
  // Called at the end of each input phase with what the game will see (a replay's recorder).
  void SetFrameObserver(std::function<void(const InputFrame&)> observer);
  // When set, each input phase shows the game the frame it answers instead of the devices',
  // the script's and the pushed input (a replay's playback); the devices are still polled for
  // the window's own events.
  void SetFrameSource(std::function<InputFrame()> source);
  // What the devices, the script and the pushed input gave this frame, also while a frame
  // source shows the game something else: a viewer's own keys and presses during a playback.
  const InputFrame& DeviceFrame() const { return deviceFrame_; }
  // An input phase for a frame the game does not run (a paused playback): the devices are
  // polled into DeviceFrame and the window's events handled; no frame source is asked, no
  // observer told. The next input phase shows the game its own frame again.
  void PollDevicesOnly();

 private:
  class Devices;  // SDL events and game controllers, present once SDL video is up
  friend class Devices;
  static int Index(Key key) { return static_cast<int>(key); }
  enum Source : uint8_t { kKeyboard = 1, kGamepad = 2, kScript = 4 };
  void Press(Key key, Source source);
  void Release(Key key, Source source);
  void ApplyScript();
  void Show(const InputFrame& frame);
  void Apply(const ScriptedInput& event);
  Vec2 ToReference(float windowX, float windowY) const;

  Engine& engine_;
  std::unique_ptr<Devices> devices_;
  std::array<bool, kKeyCount> held_{};
  std::array<bool, kKeyCount> down_{};
  std::array<bool, kKeyCount> up_{};
  // Who holds each key, so a key released on the keyboard stays held while a pad holds it.
  std::array<uint8_t, kKeyCount> holders_{};
  std::vector<PointerEvent> pointers_;
  Vec2 stick_;  // left stick, y up
  std::optional<float> scriptedAxis_[2];
  std::function<Vec2(float, float)> windowToReference_;
  std::function<std::optional<Vec2>(std::string_view)> clickResolver_;
  std::vector<ScriptedInput> script_;
  size_t nextScripted_ = 0;
  std::vector<Vec2> pendingClickUps_;  // released on the frame after the press
  bool focusLost_ = false;
  bool focusLostPending_ = false;
  std::vector<ScriptedInput> pushed_;
  std::function<void(const InputFrame&)> frameObserver_;
  std::function<InputFrame()> frameSource_;
  InputFrame deviceFrame_;
  std::optional<float> shownAxis_[2];  // a played-back frame's axes
};

// The game-facing input: game code reads keys and axes here and never sees SDL.
class Input {
 public:
  static bool GetKey(Key key);
  static bool GetKeyDown(Key key);
  static bool GetKeyUp(Key key);
  static float GetAxis(std::string_view axis);
  static bool FocusLost();
};

}  // namespace ak
