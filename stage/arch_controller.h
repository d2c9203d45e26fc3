#pragma once
// The defended building: its health, its three age variants (children 0, 1, 2 in age
// order) and the damage enemies do when they reach it.
#include "app/singleton.h"
#include "platform/anim/animator.h"

namespace ak {

class ArchController : public Singleton<ArchController> {
 public:
  float archHealth = 100;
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
