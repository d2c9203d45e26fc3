#pragma once
// The stage scene as shipped, headless, on small fixture tables laid over the shipped ones,
// with input, interface, physics and audio (silent) installed as the game installs them.
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "data/data_controller.h"
#include "platform/audio/audio_system.h"
#include "platform/input/input_script.h"
#include "platform/input/input_system.h"
#include "platform/physics/physics_system.h"
#include "platform/ui/ui_system.h"
#include "scenes/scenes.h"
#include "stage/stage_controller.h"
#include "tests/support/test_engine.h"

namespace ak::test {

// One stage record in the tables' own form.
struct SpineStageRow {
  int sLevel = 0;
  int sAge = 0;
  int sWaveCount = 3;
  int sSpawnCount = 0;
  float sWaveDelay = 1;
  float sSpawnDelay = 0.2f;

  std::string Json(int type) const {
    return "{\"sLevel\": " + std::to_string(sLevel) + ", \"sType\": " + std::to_string(type) +
           ", \"sAge\": " + std::to_string(sAge) + ", \"sWaveCount\": " + std::to_string(sWaveCount) +
           ", \"sSpawnCount\": " + std::to_string(sSpawnCount) +
           ", \"sWaveDelay\": " + std::to_string(sWaveDelay) +
           ", \"sSpawnDelay\": " + std::to_string(sSpawnDelay) + "}";
  }
};

class SpineFixture : public TestEngine {
 protected:
  SpineFixture() {
    std::random_device seed;
    dir_ = std::filesystem::temp_directory_path() / ("ak-spine-" + std::to_string(seed()));
    std::filesystem::create_directories(dir_ / "Data");
    std::filesystem::create_directories(dir_ / "GameUI" / "Stage");
    if (const char* source = std::getenv("AK_SOURCE_DIR")) {
      engine.resources().SetRoot(std::filesystem::path(source) / "assets");
    }
#ifdef AK_GENERATED_AUDIO
    // The clips the build made, as the game lays them over the shipped resources.
    engine.resources().AddOverlay(AK_GENERATED_AUDIO);
#endif
    engine.resources().AddOverlay(dir_);
    input = &engine.AddSystem<InputSystem>(engine);
    engine.AddSystem<ui::UiSystem>(engine, input, nullptr);
    engine.AddSystem<PhysicsSystem>(engine);
    engine.AddSystem<AudioSystem>(engine, true);
    RegisterScenes(engine);
    // Enemies stand where they are placed (speed 0), so only the test decides who dies.
    WriteEnemies(5);
    Write(
        "Data/Char",
        R"([{"cName": "Hero", "cType": "Axe", "cSpeed": 5, "cPower": 10, "cHealth": 100, "cRecovery": 1}])");
    Write("Data/Weapon", R"([{"wName": "Axe", "wType": "Axe", "wSpeed": 1, "wRange": 1, "wPower": 1,
                              "wDelay": 1, "wSuperPower": 50, "wSuperDelay": 10, "wSuperSpeed": 1}])");
    // A curtain with its two animations, so the curtain's track can be read.
    Write("GameUI/Stage/Curtain", R"({"bones": [{"name": "root"}], "slots": [],
        "animations": {
          "open": {"duration": 0.5, "tracks": [{"target": "root", "property": "y", "keys": [[0, 0], [0.5, 10]]}]},
          "close": {"duration": 0.5, "tracks": [{"target": "root", "property": "y", "keys": [[0, 10], [0.5, 0]]}]}}})");
  }
  ~SpineFixture() override {
    std::error_code ignored;
    std::filesystem::remove_all(dir_, ignored);
  }

  // Rows 0-2 "Raider", "Runner", "Brute", rows 3-5 the bosses "Boss0" to "Boss2".
  void WriteEnemies(float brutePower) {
    Write("Data/Enemy", Table({Enemy("Raider", "Normal", 5), Enemy("Runner", "Normal", 5),
                               Enemy("Brute", "Normal", brutePower), Enemy("Boss0", "Boss", 5),
                               Enemy("Boss1", "Boss", 5), Enemy("Boss2", "Boss", 5)}));
  }

  static std::string Enemy(const std::string& name, const std::string& type, float power) {
    return "{\"eName\": \"" + name + "\", \"eType\": \"" + type +
           "\", \"eEXP\": 10, \"eScore\": 10, \"eLevel\": 0, \"ePower\": " + std::to_string(power) +
           ", \"eSpeed\": 0, \"eDelay\": 1, \"eHealth\": 10}";
  }

  // Rows joined by appending: "[" + row draws a false -Wrestrict warning from GCC 12 at -O3.
  static std::string Table(const std::vector<std::string>& rows) {
    std::string text = "[";
    for (const std::string& row : rows) text.append(text.size() > 1 ? "," : "").append(row);
    return text + "]";
  }

  void Write(const std::string& path, const std::string& text) {
    std::ofstream(dir_ / (path + ".json")) << text;
  }

  // Opens "Stage" with these records as rows 0 and 1 of the stage table.
  void Open(SpineStageRow row0 = {}, SpineStageRow row1 = {}) {
    Write("Data/Stage", Table({row0.Json(0), row1.Json(1)}));
    ASSERT_TRUE(engine.scenes().LoadNow("Stage"));
    stage = StageController::Instance();
    ASSERT_TRUE(stage);
  }

  // Runs the four start-up frames: the stage is Playing after them.
  void OpenPlaying(SpineStageRow row0 = {}) {
    Open(row0);
    Step(4);
    ASSERT_EQ(stage->stageState, StageState::Playing);
  }

  void Script(const std::string& text) {
    auto events = ParseInputScript(text);
    ASSERT_TRUE(events) << events.error().message;
    input->SetScript(std::move(events).value());
  }

  // Runs frames until `message` has been logged `count` times in all, for at most `seconds`.
  bool StepUntilLogged(std::string_view message, int count, double seconds) {
    double end = engine.clock().Time() + seconds;
    while (Count(message) < count) {
      if (engine.clock().Time() > end) return false;
      Step();
    }
    return true;
  }

  InputSystem* input = nullptr;
  Ref<StageController> stage;

 private:
  std::filesystem::path dir_;
};

}  // namespace ak::test
