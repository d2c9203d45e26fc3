#pragma once
// On the stage camera: follows the character's x while it is well inside the stage's width,
// and stays where it last followed when the character nears an edge. It glides there rather
// than jumps, so a character put back at its start after a change of age is caught up with
// in well under a second and no frame moves the view by more than a small step.
#include "platform/core/component.h"
#include "platform/core/ref.h"

namespace ak {

class CameraController : public Component {
 public:
  // How far the camera may move in one second, and how long it takes to close most of a
  // small gap: quicker than any character walks, so the lag stays about a unit.
  static constexpr float kMaxSpeed = 16;
  static constexpr float kEaseSeconds = 0.12f;

  ObjectRef playerObj;
  // Where the camera heads for: the character's x the last time it stood inside the band.
  float targetX = 0;

  // The most one frame of `dt` seconds may move the camera.
  static float MaxStep(double dt) { return kMaxSpeed * static_cast<float>(dt); }

 protected:
  void OnFirstFrame() override;
  // After the frame's updates, so the character has already moved.
  void OnAfterFrame() override;

 private:
  bool InBand(float x) const;
  bool placed_ = false;
};

}  // namespace ak
