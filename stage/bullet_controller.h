#pragma once
// On every projectile: flies right, hurts the first enemy it touches by the character's
// power and vanishes, or vanishes by itself after a short flight.
#include "platform/core/component.h"

namespace ak {

class BulletController : public Component {
 protected:
  void OnFirstFrame() override;
  void OnPhysicsStep() override;
  void OnContactBegin(const Contact& contact) override;

 private:
  void BulletMovement();

  // Removed at once by a hit: a second touch in the same step must not hurt again.
  bool spent_ = false;
};

}  // namespace ak
