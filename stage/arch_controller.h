#pragma once
// The defended building: its health, its three age variants (children 0, 1, 2 in age
// order) and the damage enemies do when they reach it.
#include <array>

#include "app/singleton.h"
#include "platform/anim/animator.h"
#include "platform/ui/slider.h"

namespace ak {

class ArchController : public Singleton<ArchController> {
 public:
  float archHealth = 100;
  // The health it started with: the full bar.
  float archMaxHealth = 0;
  // Its bar over the roof: the first slider below the building, on a canvas that each age
  // lifts to its own building's top (x to the middle of the drawing, y above the origin).
  Ref<ui::Slider> archHPSlider;
  float barX = 0.5f;
  std::array<float, 3> barAbove{1.45f, 1.85f, 1.95f};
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
