#pragma once
// Spins its object clockwise on screen by a fixed angle every frame (per frame, not per
// second).
#include "platform/core/component.h"

namespace ak {

class AxeController : public Component {
 public:
  static constexpr float kDegreesPerFrame = 10;

 protected:
  void OnFrame() override;
};

}  // namespace ak
