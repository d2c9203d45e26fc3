#pragma once
// The bar of playback controls laid over a watched run's stage, high on the right in the sky:
// pause, the three speeds, leave, and who played. They are drawn, not clicked
// through the interface: the game's own input is the run's, so the playback hit-tests the
// viewer's presses against them itself, and a press of the run's never lands on them.
#include <array>
#include <string>

#include "platform/core/engine.h"
#include "platform/ui/image.h"
#include "platform/ui/label.h"

namespace ak {

struct WatchControls {
  ObjectRef canvas;
  ObjectRef pause;
  std::array<ObjectRef, 3> speeds;  // 1x, 2x, 4x
  ObjectRef leave;
  Ref<ui::Label> pauseText;
};

inline constexpr std::array<int, 3> kWatchSpeeds = {1, 2, 4};

WatchControls AddWatchControls(Engine& engine, const std::string& caption);
// Shows the state: the chosen speed lit, PAUSE or PLAY.
void ShowWatchState(const WatchControls& controls, bool paused, int speed);

}  // namespace ak
