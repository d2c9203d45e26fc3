#pragma once
// The special skill's object: hurts every enemy on the field once, at its start, then
// flies right for four seconds and goes.
#include "data/records.h"
#include "platform/core/component.h"

namespace ak {

class SkillController : public Component {
 public:
  float SkillSpeed = 0.1f;
  // The chosen character's weapon row, read where the table holds it.
  const WeaponData* weaponData = nullptr;

  void AllEnemyDamage(float damage);

 protected:
  void OnFirstFrame() override;
  void OnPhysicsStep() override;

 private:
  void SkillMovement();
  Sequence SkillEffect();
};

}  // namespace ak
