/*
 * Starts the fetch-and-watch sequence on the scene's first frame and shows on the message label
 * whatever words it sends back. The back button and Escape both quit.
 */
#include "frontend/watch_controller.h"

#include "app/object_names.h"
#include "frontend/watch_fetch.h"
#include "platform/core/engine.h"
#include "platform/input/input_system.h"

namespace ak {

void WatchController::OnFirstFrame() {
  Engine& engine = Engine::Current();
  message = engine.FindComponent<ui::Label>(kWatchMessage);
  backButton = engine.FindComponent<ui::Button>(kWatchBackButton);
  if (backButton) backButton->AddClickListener([] { Engine::Current().Quit(); });
  const std::string url = engine.settings().GetOr(kWatchUrlSetting, "");
  Ref<WatchController> self(this);
  StartSequence(FetchAndWatch(url, ReplayWatcher::After::kQuit, [self](const std::string& words) {
    // The words arrive after waits on the network, so the controller and its label are both tested
    // again before use.
    if (self && self->message) self->message->SetText(WrapWords(words, 52));
  }));
}

void WatchController::OnFrame() {
  // On the key's release, so the press cannot reach anything after this scene.
  if (Input::GetKeyUp(Key::kEscape)) Engine::Current().Quit();
}

}  // namespace ak
