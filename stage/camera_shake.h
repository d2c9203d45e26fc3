#pragma once
// On the stage camera, after its follow: a short, decaying shake laid over wherever the
// follow put the camera. The offset is taken back before the next frame's updates, so the
// follow always reads and writes the camera's own place.
#include "app/singleton.h"
#include "platform/core/math.h"

namespace ak {

class CameraShake : public Singleton<CameraShake> {
 public:
  // Shakes by up to `amplitude` world units, dying away over `seconds`; a weaker shake
  // during a stronger one changes nothing.
  void Shake(float amplitude, float seconds);
  // Shakes the stage camera, when there is one.
  static void ShakeMain(float amplitude, float seconds);
  bool Shaking() const { return left_ > 0; }
  Vec2 Offset() const { return applied_; }

 protected:
  void OnFrame() override;
  void OnAfterFrame() override;

 private:
  float amplitude_ = 0;
  float length_ = 0;
  float left_ = 0;
  float phase_ = 0;
  Vec2 applied_;
};

}  // namespace ak
