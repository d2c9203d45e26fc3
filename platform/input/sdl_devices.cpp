/*
 * Drains SDL's event queue and translates its events for the InputSystem: keys and pad buttons
 * become Press and Release, the mouse and fingers become pointer events, and the left stick sets
 * the stick value. Poll passes the queued events one by one to Handle, which picks the translation
 * by event type. Controllers are opened and closed as SDL reports them coming and going. They
 * share one stick value and one holder bit per key, so two pads act as one.
 */
#include "platform/input/sdl_devices.h"

#include <algorithm>
#include <cmath>
#include <optional>

namespace ak {

namespace {

// Left-stick travel below this reads as rest: worn sticks never centre exactly.
constexpr float kStickDeadZone = 0.2f;

std::optional<Key> FromScancode(SDL_Scancode code) {
  switch (code) {
    case SDL_SCANCODE_ESCAPE:
    case SDL_SCANCODE_AC_BACK:  // Android's back key
      return Key::kEscape;
    case SDL_SCANCODE_SPACE:
      return Key::kSpace;
    case SDL_SCANCODE_LEFT:
      return Key::kLeft;
    case SDL_SCANCODE_RIGHT:
      return Key::kRight;
    case SDL_SCANCODE_UP:
      return Key::kUp;
    case SDL_SCANCODE_DOWN:
      return Key::kDown;
    // By position, so WASD steers on every keyboard layout.
    case SDL_SCANCODE_W:
      return Key::kW;
    case SDL_SCANCODE_A:
      return Key::kA;
    case SDL_SCANCODE_S:
      return Key::kS;
    case SDL_SCANCODE_D:
      return Key::kD;
    case SDL_SCANCODE_RETURN:
    case SDL_SCANCODE_KP_ENTER:
      return Key::kEnter;
    case SDL_SCANCODE_Q:
      return Key::kQ;
    case SDL_SCANCODE_1:
    case SDL_SCANCODE_KP_1:
      return Key::k1;
    case SDL_SCANCODE_2:
    case SDL_SCANCODE_KP_2:
      return Key::k2;
    default:
      return std::nullopt;
  }
}

std::optional<Key> FromButton(Uint8 button) {
  switch (button) {
    case SDL_CONTROLLER_BUTTON_A:
      return Key::kSpace;  // attack
    case SDL_CONTROLLER_BUTTON_START:
      return Key::kEscape;  // pause
    case SDL_CONTROLLER_BUTTON_X:
      return Key::kQ;  // the skill
    case SDL_CONTROLLER_BUTTON_LEFTSHOULDER:
      return Key::k1;  // the Power upgrade
    case SDL_CONTROLLER_BUTTON_RIGHTSHOULDER:
      return Key::k2;  // the Health upgrade
    default:
      return std::nullopt;
  }
}

// Scales the raw value to -1..1. The clamp is for -32768, which divides to slightly below -1. The
// dead zone cuts without rescaling: 6553 gives 0, while 6554 gives about 0.2 at once.
float StickValue(Sint16 raw) {
  float v = std::clamp(static_cast<float>(raw) / 32767.0f, -1.0f, 1.0f);
  return std::abs(v) < kStickDeadZone ? 0.0f : v;
}

}  // namespace

void InputSystem::Devices::CloseController::operator()(SDL_GameController* c) const {
  // After SDL_Quit the controller is already gone with the subsystem.
  if (SDL_WasInit(SDL_INIT_GAMECONTROLLER)) SDL_GameControllerClose(c);
}

// Starts the controller subsystem only if it is not running yet, and remembers that so the
// destructor stops only what was started here. A failure is logged and not fatal: keyboard, mouse
// and touch still work.
InputSystem::Devices::Devices(InputSystem& input) : input_(input) {
  if (!SDL_WasInit(SDL_INIT_GAMECONTROLLER)) {
    if (SDL_InitSubSystem(SDL_INIT_GAMECONTROLLER) == 0) {
      ownsControllers_ = true;
    } else {
      input_.engine_.log().Error(std::string("game controllers unavailable: ") + SDL_GetError());
    }
  }
}

InputSystem::Devices::~Devices() {
  // Must come before the subsystem stops. Left to the member's own destruction, which runs after
  // this body, the controllers would find the subsystem gone and not be closed.
  pads_.clear();
  if (ownsControllers_ && SDL_WasInit(SDL_INIT_GAMECONTROLLER)) SDL_QuitSubSystem(SDL_INIT_GAMECONTROLLER);
}

// Empties the queue, so a key pressed and released between two polls gives both edges in one
// frame, with the key not held.
void InputSystem::Devices::Poll() {
  SDL_Event e;
  while (SDL_PollEvent(&e)) Handle(e);
}

void InputSystem::Devices::Pointer(PointerEvent::Kind kind, float windowX, float windowY, int id) {
  input_.pointers_.push_back({kind, input_.ToReference(windowX, windowY), id});
}

void InputSystem::Devices::Finger(const SDL_TouchFingerEvent& f, PointerEvent::Kind kind) {
  if (f.touchId == SDL_MOUSE_TOUCHID) return;  // a mouse SDL dressed up as a finger
  // SDL gives finger positions as fractions of the window, so they are scaled to its size first: x
  // 0.5 in a window 1280 wide becomes 640, in the same units as the mouse.
  int w = 0, h = 0;
  if (SDL_Window* window = SDL_GetWindowFromID(f.windowID)) SDL_GetWindowSize(window, &w, &h);
  // Fingers count from 1: 0 is the mouse.
  Pointer(kind, f.x * static_cast<float>(w), f.y * static_cast<float>(h), static_cast<int>(f.fingerId) + 1);
}

void InputSystem::Devices::Handle(const SDL_Event& e) {
  switch (e.type) {
    case SDL_QUIT:
      input_.engine_.Quit();
      break;
    case SDL_KEYDOWN:
    case SDL_KEYUP:
      // Auto-repeat sends further key-downs for a key kept pressed. After a focus loss has
      // released the keys, such a repeat would count as a fresh press.
      if (e.key.repeat) break;
      if (auto key = FromScancode(e.key.keysym.scancode)) {
        if (e.type == SDL_KEYDOWN) {
          input_.Press(*key, kKeyboard);
        } else {
          input_.Release(*key, kKeyboard);
        }
      }
      break;
    case SDL_WINDOWEVENT:
      // Key-ups sent while another window has the focus never reach us.
      if (e.window.event == SDL_WINDOWEVENT_FOCUS_LOST) {
        // Release skips keys the keyboard does not hold, so looping over the whole range is
        // harmless, and a key that a pad also holds stays held.
        for (int k = 0; k < kKeyCount; ++k) input_.Release(static_cast<Key>(k), kKeyboard);
        input_.LoseFocus();
      }
      break;
    case SDL_APP_WILLENTERBACKGROUND:  // a phone's home key or a call
      input_.LoseFocus();
      break;
    case SDL_MOUSEBUTTONDOWN:
    case SDL_MOUSEBUTTONUP:
      // SDL can mirror a touch as a mouse event. The finger events already report that touch, so
      // taking both would press twice.
      if (e.button.which == SDL_TOUCH_MOUSEID || e.button.button != SDL_BUTTON_LEFT) break;
      Pointer(e.type == SDL_MOUSEBUTTONDOWN ? PointerEvent::Kind::kDown : PointerEvent::Kind::kUp,
              static_cast<float>(e.button.x), static_cast<float>(e.button.y), 0);
      break;
    case SDL_MOUSEMOTION:
      // Only drags matter to the widgets; hovering is not an event of ours.
      if (e.motion.which == SDL_TOUCH_MOUSEID || !(e.motion.state & SDL_BUTTON_LMASK)) break;
      Pointer(PointerEvent::Kind::kMove, static_cast<float>(e.motion.x), static_cast<float>(e.motion.y), 0);
      break;
    case SDL_FINGERDOWN:
      Finger(e.tfinger, PointerEvent::Kind::kDown);
      break;
    case SDL_FINGERMOTION:
      Finger(e.tfinger, PointerEvent::Kind::kMove);
      break;
    case SDL_FINGERUP:
      Finger(e.tfinger, PointerEvent::Kind::kUp);
      break;
    case SDL_CONTROLLERDEVICEADDED:
      // SDL also sends this event for controllers plugged in before the subsystem started, so no
      // separate scan is needed. Here "which" is a device index, but in the removal event it is an
      // instance id; the id is therefore looked up and stored beside the handle.
      if (SDL_GameController* c = SDL_GameControllerOpen(e.cdevice.which)) {
        SDL_JoystickID id = SDL_JoystickInstanceID(SDL_GameControllerGetJoystick(c));
        pads_.emplace_back(id, Controller(c));
      }
      break;
    case SDL_CONTROLLERDEVICEREMOVED:
      // Erasing the entry also closes the controller, through its deleter.
      std::erase_if(pads_, [&](const auto& p) { return p.first == e.cdevice.which; });
      // The state is shared between pads, so it is reset only when the last one has gone. A pad
      // unplugged with a button down sends nothing more that could be relied on to let go.
      if (pads_.empty()) {
        input_.stick_ = {};
        // These are the keys FromButton can return. A button mapped to a further key needs that
        // key here too, or it could stay held after the pad is gone.
        for (Key k : {Key::kSpace, Key::kEscape, Key::kQ, Key::k1, Key::k2}) input_.Release(k, kGamepad);
      }
      break;
    case SDL_CONTROLLERBUTTONDOWN:
    case SDL_CONTROLLERBUTTONUP:
      if (auto key = FromButton(e.cbutton.button)) {
        if (e.type == SDL_CONTROLLERBUTTONDOWN) {
          input_.Press(*key, kGamepad);
        } else {
          input_.Release(*key, kGamepad);
        }
      }
      break;
    case SDL_CONTROLLERAXISMOTION:
      // An event carries one axis, so the other keeps its last value.
      if (e.caxis.axis == SDL_CONTROLLER_AXIS_LEFTX) input_.stick_.x = StickValue(e.caxis.value);
      // SDL's stick grows downwards; our vertical axis grows upwards.
      if (e.caxis.axis == SDL_CONTROLLER_AXIS_LEFTY) input_.stick_.y = -StickValue(e.caxis.value);
      break;
    default:
      break;
  }
}

}  // namespace ak
