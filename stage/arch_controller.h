#pragma once
// The defended building: its health, its three age variants (children 0, 1, 2 in age
// order) and the damage enemies do when they reach it.
#include "app/singleton.h"
#include "platform/anim/animator.h"
#include "platform/ui/slider.h"

namespace ak {

class ArchController : public Singleton<ArchController> {
 public:
  float archHealth = 100;
  // The health it started with: the full bar.
  float archMaxHealth = 0;
  // Its bar over the roof: the first slider below the building.
  Ref<ui::Slider> archHPSlider;
  Ref<anim::Animator> animator;
  ObjectRef StoneAgeArch;
  ObjectRef BronzeAgeArch;
  ObjectRef MiddleAgeArch;

  void SetArchAge(int ageIndex);
  void SetDestroy(bool check);

 protected:
  void OnFirstFrame() override;
  void OnContactBegin(const Contact& contact) override;
};

}  // namespace ak
