#pragma once
// The SDL side of input: drains the event queue once per frame and feeds the InputSystem.
// Private to platform/input.
#include <SDL.h>

#include <memory>
#include <utility>
#include <vector>

#include "platform/input/input_system.h"

namespace ak {

class InputSystem::Devices {
 public:
  // SDL's events exist only once a window's video subsystem is up.
  static bool Available() { return SDL_WasInit(SDL_INIT_VIDEO) != 0; }

  explicit Devices(InputSystem& input);
  ~Devices();
  Devices(const Devices&) = delete;
  Devices& operator=(const Devices&) = delete;

  void Poll();

 private:
  struct CloseController {
    void operator()(SDL_GameController* c) const;
  };
  using Controller = std::unique_ptr<SDL_GameController, CloseController>;

  void Handle(const SDL_Event& e);
  void Pointer(PointerEvent::Kind kind, float windowX, float windowY, int id);
  void Finger(const SDL_TouchFingerEvent& f, PointerEvent::Kind kind);

  InputSystem& input_;
  bool ownsControllers_ = false;  // we started SDL's game controller subsystem
  std::vector<std::pair<SDL_JoystickID, Controller>> pads_;
};

}  // namespace ak
