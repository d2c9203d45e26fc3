#pragma once
// One enemy: walks left, attacks the character while touching it, shows its health above
// its head, dies and is removed a second later.
#include <memory>

#include "data/records.h"
#include "platform/anim/animator.h"
#include "platform/core/component.h"
#include "platform/core/object_template.h"
#include "platform/physics/box_collider.h"
#include "platform/ui/canvas.h"
#include "platform/ui/slider.h"
#include "stage/enemy_state.h"

namespace ak {

class EnemyController : public Component {
 public:
  EnemyData enemyData;
  EnemyState enemyState = EnemyState::Idle;
  ObjectRef enemyTransform;
  Ref<anim::Animator> enemyAnimator;
  SequenceHandle attackSequence;
  Ref<ui::Canvas> enemyCanvas;
  Ref<ui::Slider> enemyHPSlider;
  // Set on the root's template; shared by every copy.
  std::shared_ptr<const ObjectTemplate> hitEffect;

  void SetEnemy(int32_t enemyIndex, int32_t level);
  void SetEnemyData(int32_t index, int32_t level);
  void EnemyAttack();
  void EnemyStopAttack();
  void GetDamage(float damage, Vec3 hitPos);
  void EnemyDead();

 protected:
  void OnFirstFrame() override;
  void OnFrame() override;
  void OnPhysicsStep() override;
  void OnContactBegin(const Contact& contact) override;
  void OnContactStay(const Contact& contact) override;
  void OnContactEnd(const Contact& contact) override;

 private:
  void EnemyMovement();
  void EnemyOut();
  void StopAttacking();
  Sequence EnemyAttackSequence(float delay);

  // Walked out and removed at once: nothing may reach it again this frame.
  bool gone_ = false;
};

}  // namespace ak
