#pragma once
// The stage curtain: a skeletal figure on an interface element that covers the stage and
// opens or closes it with two named animations on track 0.
#include <string>

#include "app/singleton.h"
#include "platform/anim/skeleton.h"

namespace ak {

class TransController : public Singleton<TransController> {
 public:
  // Set in the scene.
  std::string open = "open";
  std::string close = "close";
  Ref<anim::Skeleton> sAnimation;

  void StageOpen(float time);
  void StageClose(float time);
  Sequence OpenAniStart(float time);
  Sequence CloseAniStart(float time);

 protected:
  void OnFirstFrame() override;
};

}  // namespace ak
