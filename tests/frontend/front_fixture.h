#pragma once
// The game's front end as a player meets it: the real scenes, the presentation layers
// headless, the HTTP client and the games service, driven by scripted clicks and keys.
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <random>
#include <thread>

#include "platform/input/input_system.h"
#include "platform/net/http_client.h"
#include "platform/services/games_service.h"
#include "platform/ui/label.h"
#include "program/game_config.h"
#include "program/presentation.h"
#include "scenes/scenes.h"
#include "tests/support/test_engine.h"

namespace ak::test {

inline std::filesystem::path SourceDir() {
  const char* source = std::getenv("AK_SOURCE_DIR");
  return source ? source : ".";
}

// How the run is shown: the window's size and fit, and screenshots.
struct FrontEndView {
  std::optional<std::pair<int, int>> window;
  bool expand = false;
  // Every frame drawn (and saved into a folder of the test's own).
  bool drawEveryFrame = false;
};

class FrontEnd : public TestEngine {
 protected:
  explicit FrontEnd(const FrontEndView& view = {}) {
    engine.resources().SetRoot(SourceDir() / "assets");
    engine.resources().AddOverlay(AK_TEST_GENERATED_RESOURCES);
    // The click, 0.05 s, would end before a test could see it play: a long clip stands in.
    std::random_device random;
    overlay_ = std::filesystem::temp_directory_path() / ("ak-front-" + std::to_string(random()));
    std::filesystem::create_directories(overlay_ / "Audio");
    std::filesystem::copy_file(std::filesystem::path(AK_TEST_GENERATED_RESOURCES) / "Audio" / "GameOver.wav",
                               overlay_ / "Audio" / "Click.wav");
    engine.resources().AddOverlay(overlay_);
    // Never the player's own folder.
    engine.settings().Set("pending_scores_file", (overlay_ / "kept_scores.txt").string());
    engine.settings().Set("saved_settings_file", (overlay_ / "saved_settings.ini").string());
    engine.settings().Set("leaderboard_id", kDefaultLeaderboardId);
    CommandLine options;
    options.headless = true;
    options.window = view.window;
    if (view.expand) engine.settings().Set("view_fit", "expand");
    if (view.drawEveryFrame) {
      options.screenshotEvery = 1e-3;
      options.screenshotDir = (overlay_ / "shots").string();
    }
    InstallPresentation(engine, options);
    InstallHttpClient(engine);
    RegisterScenes(engine);
  }

  ~FrontEnd() override {
    std::error_code ec;
    std::filesystem::remove_all(overlay_, ec);
  }

  // The rest of a run's set-up, once the test has chosen the server and the platform.
  void Start(const std::string& serverUrl, const std::string& platform = "desktop",
             const std::string& androidUser = kDefaultAndroidUser) {
    engine.settings().Set("server", serverUrl);
    engine.settings().Set("platform", platform);
    engine.settings().Set("android_user", androidUser);
    InstallGamesService(engine, GamesServiceConfigFrom(engine.settings()));
  }

  // Scripted input from now on: each line's time is seconds from now.
  void Play(const std::string& lines) {
    std::string text;
    size_t start = 0;
    while (start < lines.size()) {
      size_t end = lines.find('\n', start);
      if (end == std::string::npos) end = lines.size();
      std::string line = lines.substr(start, end - start);
      size_t space = line.find(' ');
      double at = engine.clock().Time() + std::stod(line.substr(0, space));
      text += std::to_string(at) + line.substr(space) + "\n";
      start = end + 1;
    }
    auto script = ParseInputScript(text);
    ASSERT_TRUE(script) << script.error().message;
    engine.GetSystem<InputSystem>()->SetScript(std::move(script.value()));
  }
  void Click(const std::string& name) {
    Play("0 click " + name);
    Step(3);
  }

  // Frames until `done` holds; the wall-clock bound only keeps a broken exchange from
  // hanging the run.
  template <class Pred>
  bool StepUntil(Pred done) {
    auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!done() && std::chrono::steady_clock::now() < end) {
      Step();
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return done();
  }
  bool StepUntilScene(const std::string& scene) {
    return StepUntil([&] { return engine.scenes().ActiveName() == scene; });
  }

  std::string TextOf(const std::string& object) const {
    ObjectRef o = engine.Find(object);
    auto label = o ? o->GetComponent<ui::Label>() : Ref<ui::Label>();
    return label ? label->Text() : "<no label " + object + ">";
  }
  // Where the message stands in the log, or -1.
  int IndexOf(std::string_view message) const {
    auto lines = Messages();
    for (size_t i = 0; i < lines.size(); ++i) {
      if (lines[i] == message) return static_cast<int>(i);
    }
    return -1;
  }

 protected:
  std::filesystem::path SavedSettings() const { return overlay_ / "saved_settings.ini"; }

 private:
  std::filesystem::path overlay_;
};

}  // namespace ak::test
