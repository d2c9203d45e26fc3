/*
 * Gathers one frame's input from the devices, the script and pushed events, in that order, and
 * answers the game's questions about it. Each input phase clears the previous frame's edges and
 * pointers, applies the sources, then lets a frame source, if set, replace what the game sees
 * before the observer is told. Keys pass through Press and Release, which track who holds each
 * one. The static Input functions forward to the current engine's system.
 */
#include "platform/input/input_system.h"

#include <algorithm>
#include <cmath>
#include <utility>

#include "platform/input/sdl_devices.h"

namespace ak {

InputSystem::InputSystem(Engine& engine) : engine_(engine) {}

InputSystem::~InputSystem() = default;

void InputSystem::OnInput() {
  PollDevicesOnly();
  if (frameSource_) Show(frameSource_());
  // Comes after Show, so during a playback the observer is told the source's frame.
  if (frameObserver_) frameObserver_(Frame());
}

void InputSystem::PollDevicesOnly() {
  down_.fill(false);
  up_.fill(false);
  // Taken before the devices are polled: a loss reported during the poll waits for the next phase,
  // and several reports between two phases merge into one.
  focusLost_ = std::exchange(focusLostPending_, false);
  pointers_.clear();
  // Queued ahead of this frame's own events, so a new click in this frame reads as the old one's
  // up, then the new down.
  for (Vec2 p : pendingClickUps_) pointers_.push_back({PointerEvent::Kind::kUp, p, 0});
  pendingClickUps_.clear();

  // Tried again each phase until SDL's video is up, so a window opened later still gets its
  // devices.
  if (!devices_ && Devices::Available()) devices_ = std::make_unique<Devices>(*this);
  if (devices_) devices_->Poll();
  ApplyScript();
  // Moved out first: anything pushed while these apply waits for the next frame.
  std::vector<ScriptedInput> pushed = std::move(pushed_);
  // A moved-from vector is valid but not promised to be empty; the clear makes sure no event
  // applies twice.
  pushed_.clear();
  for (const ScriptedInput& e : pushed) Apply(e);
  // Whole reference pixels, so a replay holds exactly the positions the game saw.
  for (PointerEvent& p : pointers_) p.position = {std::round(p.position.x), std::round(p.position.y)};
  deviceFrame_ = Frame();
}

InputFrame InputSystem::Frame() const {
  InputFrame f;
  for (int i = 0; i < kKeyCount; ++i) {
    // Space has index 1, so holding it sets bit 1, value 2. The 14 keys fit the 16 bits; a 17th
    // would be lost in the cast.
    f.held |= static_cast<uint16_t>(held_[i] ? 1u << i : 0u);
    f.down |= static_cast<uint16_t>(down_[i] ? 1u << i : 0u);
    f.up |= static_cast<uint16_t>(up_[i] ? 1u << i : 0u);
  }
  f.focusLost = focusLost_;
  f.horizontal = GetAxis("Horizontal");
  f.vertical = GetAxis("Vertical");
  f.pointers = pointers_;
  return f;
}

void InputSystem::Show(const InputFrame& f) {
  for (int i = 0; i < kKeyCount; ++i) {
    held_[i] = (f.held >> i) & 1u;
    down_[i] = (f.down >> i) & 1u;
    up_[i] = (f.up >> i) & 1u;
  }
  focusLost_ = f.focusLost;
  // The axes get slots of their own, which GetAxis consults first, because a stick's 0.4 could not
  // be rebuilt from the key bits.
  shownAxis_[0] = std::clamp(f.horizontal, -1.0f, 1.0f);
  shownAxis_[1] = std::clamp(f.vertical, -1.0f, 1.0f);
  pointers_ = f.pointers;
}

void InputSystem::SetFrameObserver(std::function<void(const InputFrame&)> observer) {
  frameObserver_ = std::move(observer);
}

void InputSystem::SetFrameSource(std::function<InputFrame()> source) {
  frameSource_ = std::move(source);
}

float InputSystem::GetAxis(std::string_view axis) const {
  auto held = [this](Key a, Key b) { return GetKey(a) || GetKey(b); };
  float keys = 0, stick = 0;
  std::optional<float> scripted;
  if (axis == "Horizontal" && shownAxis_[0]) return *shownAxis_[0];
  if (axis == "Vertical" && shownAxis_[1]) return *shownAxis_[1];
  if (axis == "Horizontal") {
    // Each side counts as 0 or 1: Right and D together still give 1, and Left with Right cancels
    // to 0.
    keys = static_cast<float>(held(Key::kRight, Key::kD)) - static_cast<float>(held(Key::kLeft, Key::kA));
    stick = stick_.x;
    scripted = scriptedAxis_[0];
  } else if (axis == "Vertical") {
    keys = static_cast<float>(held(Key::kUp, Key::kW)) - static_cast<float>(held(Key::kDown, Key::kS));
    stick = stick_.y;
    scripted = scriptedAxis_[1];
  } else {
    return 0;
  }
  // Several sources at once: the strongest deflection wins, as a player would expect.
  float best = keys;
  // The comparison is strict, so on a tie the keys win: keys at 1 against a stick at -1 stay 1.
  if (std::abs(stick) > std::abs(best)) best = stick;
  if (scripted && std::abs(*scripted) > std::abs(best)) best = *scripted;
  return std::clamp(best, -1.0f, 1.0f);
}

void InputSystem::SetWindowToReference(std::function<Vec2(float, float)> map) {
  windowToReference_ = std::move(map);
}

void InputSystem::SetClickResolver(std::function<std::optional<Vec2>(std::string_view)> resolver) {
  clickResolver_ = std::move(resolver);
}

// The events must be sorted by time, as ParseInputScript returns them, since ApplyScript stops at
// the first one still ahead. Keys and axes set by an earlier script stay as they are.
void InputSystem::SetScript(std::vector<ScriptedInput> events) {
  script_ = std::move(events);
  nextScripted_ = 0;
}

bool InputSystem::ScriptFinished() const {
  return nextScripted_ >= script_.size() && pendingClickUps_.empty();
}

void InputSystem::Push(ScriptedInput event) {
  pushed_.push_back(std::move(event));
}

Vec2 InputSystem::ToReference(float windowX, float windowY) const {
  return windowToReference_ ? windowToReference_(windowX, windowY) : Vec2{windowX, windowY};
}

// Only the first holder makes a down edge. With the keyboard (1) and then a pad (2) on one key,
// the holders go 1, 3; letting go of the keyboard leaves 2 and the key held, and the pad's release
// brings 0 and the up edge.
void InputSystem::Press(Key key, Source source) {
  uint8_t& h = holders_[Index(key)];
  if (h == 0) down_[Index(key)] = true;
  h |= source;
  held_[Index(key)] = true;
}

void InputSystem::Release(Key key, Source source) {
  uint8_t& h = holders_[Index(key)];
  // A source that does not hold the key cannot release it, so no up edge comes without a press.
  if (!(h & source)) return;
  h &= static_cast<uint8_t>(~source);
  if (h == 0) {
    up_[Index(key)] = true;
    held_[Index(key)] = false;
  }
}

void InputSystem::ApplyScript() {
  double now = engine_.clock().Time();
  // The slack applies an event on time when rounding leaves the clock a hair short: one due at 1.0
  // fires at 0.9999999999.
  while (nextScripted_ < script_.size() && script_[nextScripted_].time <= now + 1e-9) {
    Apply(script_[nextScripted_++]);
  }
}

void InputSystem::Apply(const ScriptedInput& e) {
  using Kind = ScriptedInput::Kind;
  switch (e.kind) {
    case Kind::kKeyDown:
      Press(e.key, kScript);
      break;
    case Kind::kKeyUp:
      Release(e.key, kScript);
      break;
    case Kind::kAxis:
      // The value holds until another axis event replaces it. A name other than "Horizontal" lands
      // in the vertical slot.
      scriptedAxis_[e.name == "Horizontal" ? 0 : 1] = e.value;
      break;
    case Kind::kPointerDown:
      pointers_.push_back({PointerEvent::Kind::kDown, e.position, e.pointer});
      break;
    case Kind::kPointerMove:
      pointers_.push_back({PointerEvent::Kind::kMove, e.position, e.pointer});
      break;
    case Kind::kPointerUp:
      pointers_.push_back({PointerEvent::Kind::kUp, e.position, e.pointer});
      break;
    case Kind::kClick: {
      // Resolved when the click applies, not when the script loads, so the object only has to
      // exist by then.
      std::optional<Vec2> at = clickResolver_ ? clickResolver_(e.name) : std::nullopt;
      if (!at) {
        engine_.log().Error("input script line " + std::to_string(e.line) +
                            ": click: no active object named \"" + e.name + "\" with a rectangle");
        break;
      }
      pointers_.push_back({PointerEvent::Kind::kDown, *at, 0});
      pendingClickUps_.push_back(*at);
      break;
    }
  }
}

namespace {
InputSystem* Current() {
  Engine* e = Engine::CurrentOrNull();
  return e ? e->GetSystem<InputSystem>() : nullptr;
}
}  // namespace

bool Input::GetKey(Key key) {
  InputSystem* s = Current();
  return s && s->GetKey(key);
}
bool Input::GetKeyDown(Key key) {
  InputSystem* s = Current();
  return s && s->GetKeyDown(key);
}
bool Input::GetKeyUp(Key key) {
  InputSystem* s = Current();
  return s && s->GetKeyUp(key);
}
float Input::GetAxis(std::string_view axis) {
  InputSystem* s = Current();
  return s ? s->GetAxis(axis) : 0.0f;
}
bool Input::FocusLost() {
  InputSystem* s = Current();
  return s && s->FocusLost();
}

}  // namespace ak
