#include "stage/animation_seq.h"

#include "platform/core/log.h"
#include "platform/core/object.h"

namespace ak {

void Animation_seq::OnFirstFrame() {
  rendererMy = object().GetComponent<SpriteRenderer>();
  const std::string where = "Flip-book on \"" + object().Name() + "\"";
  if (!rendererMy || !rendererMy->SharedMaterial()) {
    LogError(where + " has no sprite renderer with a shared material; it stays still.");
    return;
  }
  if (frames.empty() || !(fps > 0)) {
    LogError(where + " needs at least one frame and fps above 0; it stays still.");
    return;
  }
  NextFrame();
  StartSequence(FrameTimer(1.0 / fps));
}

void Animation_seq::NextFrame() {
  if (!rendererMy || !rendererMy->SharedMaterial() || frames.empty()) return;
  rendererMy->SharedMaterial()->SetTexture(frames[static_cast<size_t>(frameIndex)]);
  frameIndex = (frameIndex + 1) % static_cast<int32_t>(frames.size());
}

// A repeating timer: its ticks keep to start + k * period, so a slow frame does not make the
// book run slower than its rate.
Sequence Animation_seq::FrameTimer(double period) {
  double due = CurrentTime() + period;
  for (;;) {
    co_await WaitSeconds(due - CurrentTime());
    while (CurrentTime() + 1e-9 >= due) {
      NextFrame();
      due += period;
    }
  }
}

}  // namespace ak
