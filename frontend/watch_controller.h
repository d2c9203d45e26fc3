#pragma once
// The watch scene of `agekeeper --watch URL`: fetches the replay the URL names and hands it
// to the playback; while it fetches, and when the run cannot be watched, it says so. BACK or
// Escape quits.
#include "platform/core/component.h"
#include "platform/ui/button.h"
#include "platform/ui/label.h"

namespace ak {

// The URL `--watch` gave.
inline constexpr const char* kWatchUrlSetting = "watch_url";

class WatchController : public Component {
 public:
  Ref<ui::Label> message;
  Ref<ui::Button> backButton;

 protected:
  void OnFirstFrame() override;
  void OnFrame() override;
};

}  // namespace ak
