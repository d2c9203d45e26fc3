/*
 * Plays the curtain's opening or closing animation after a delay in seconds; the skeleton is
 * looked up on the first frame, and without one a sequence waits and then does nothing.
 */
#include "app/trans_controller.h"

namespace ak {

void TransController::OnFirstFrame() {
  sAnimation = object().GetComponent<anim::Skeleton>();
}

void TransController::StageOpen(float time) {
  StartSequence(OpenAniStart(time));
}

void TransController::StageClose(float time) {
  StartSequence(CloseAniStart(time));
}

Sequence TransController::OpenAniStart(float time) {
  co_await WaitSeconds(time);
  if (sAnimation) sAnimation->SetAnimation(0, open, false);
}

Sequence TransController::CloseAniStart(float time) {
  co_await WaitSeconds(time);
  if (sAnimation) sAnimation->SetAnimation(0, close, false);
}

}  // namespace ak
