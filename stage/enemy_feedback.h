#pragma once
// On every enemy root, beside its EnemyController: what a hit and a death look and sound
// like. A hit flashes the figure, throws up the damage as a number and, on a boss, shakes
// the camera; a death raises dust, hides the bar and fades the figure before it goes.
#include "platform/core/component.h"
#include "platform/core/math.h"
#include "platform/render/color.h"

namespace ak {

class EnemyFeedback : public Component {
 public:
  static constexpr const char* kDamageNumberPath = "Objects/Effect/DamageNumber";
  static constexpr const char* kDustPath = "Objects/Effect/Dust";
  static constexpr float kFlashSeconds = 0.12f;
  static constexpr Color kFlashTint{1, 0.42f, 0.36f, 1};
  // The figure stays whole for the death animation's fall, then fades out by its removal.
  static constexpr float kFadeFrom = 0.55f, kFadeTo = 0.95f;

  void Hit(float damage, Vec3 hitPos, bool boss);
  void Died();
  bool Flashing() const { return flashLeft_ > 0; }

 protected:
  void OnFrame() override;

 private:
  void Tint(Color color);

  float flashLeft_ = 0;
  float deadFor_ = -1;
  int hits_ = 0;
};

}  // namespace ak
