/*
 * Builds a stage from data that a test can change in memory: Open writes `tables` as JSON into a
 * temporary folder set as the resource root, then loads the scene from there. Changes to `tables`
 * must come before Open or OpenPlaying, as later ones are not written. Once it runs, a test reads
 * the controllers through their instances, places enemies with Spawn, and gives input that is
 * queued as a script for the next frame. The folder is removed with the fixture.
 */
#pragma once
// The stage scene, headless, on fixture tables that keep a run quiet until a test asks for
// more: waves and spawns far apart, one character, six plain enemy kinds.
#include <unistd.h>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "app/object_names.h"
#include "data/data_controller.h"
#include "data/json_helper.h"
#include "platform/core/engine.h"
#include "platform/input/input_system.h"
#include "platform/physics/physics_system.h"
#include "scenes/scene_builders.h"
#include "scenes/stage_actors.h"
#include "stage/enemy_controller.h"
#include "stage/enemy_spawn_controller.h"
#include "stage/player_controller.h"
#include "stage/stage_controller.h"
#include "tests/support/test_engine.h"

namespace ak::test {

// The rows as they will be written, one vector for each table file.
struct StageTables {
  std::vector<StageData> stage;
  std::vector<EnemyData> enemy;
  std::vector<CharacterData> chars;
  std::vector<WeaponData> weapons;

  static StageTables Quiet() {
    StageTables t;
    StageData s;
    s.sWaveCount = 3;
    s.sWaveDelay = 1000;
    s.sSpawnDelay = 1000;
    // Two equal rows, because the stage needs at least two and takes the second on Android.
    t.stage = {s, s};
    for (int i = 0; i < 6; ++i) {
      EnemyData e;
      e.eName = "E" + std::to_string(i);
      // Rows 0 to 2 are the normal kinds and 3 to 5 the bosses; the spawner chooses kinds by these
      // row numbers, so the order matters.
      e.eType = i >= 3 ? "Boss" : "Normal";
      e.eEXP = 15;
      e.eScore = 100;
      e.ePower = 5;
      e.eSpeed = 1;
      e.eDelay = 1;
      e.eHealth = 20;
      t.enemy.push_back(e);
    }
    CharacterData c;
    c.cName = "Hero";
    c.cSpeed = 5;
    c.cPower = 10;
    c.cHealth = 50;
    c.cRecovery = 0.5f;
    t.chars = {c};
    WeaponData w;
    w.wName = "Spear";
    w.wDelay = 1;
    // Keeps the skill unusable for the length of a test unless the test lowers it.
    w.wSuperDelay = 1000;
    t.weapons = {w};
    return t;
  }
};

class StageTest : public TestEngine {
 protected:
  StageTest() : root_(MakeRoot()) {
    engine.resources().SetRoot(root_);
    input = &engine.AddSystem<InputSystem>(engine);
    engine.AddSystem<PhysicsSystem>(engine);
  }
  ~StageTest() override {
    // The overload with an error code does not throw, so a failed removal cannot end the run from
    // a destructor.
    std::error_code ignored;
    std::filesystem::remove_all(root_, ignored);
  }

  // Writes the tables where the stage's boot reads them and opens the stage scene.
  void Open() {
    Write("Data/Stage", tables.stage);
    Write("Data/Enemy", tables.enemy);
    Write("Data/Char", tables.chars);
    Write("Data/Weapon", tables.weapons);
    engine.scenes().Register("Stage", {BuildStageScene});
    ASSERT_TRUE(engine.scenes().LoadNow("Stage"));
  }
  // The four one-frame start states, then Playing.
  void OpenPlaying() {
    Open();
    Step(5);
    ASSERT_EQ(Stage()->stageState, StageState::Playing);
  }

  Ref<StageController> Stage() { return StageController::Instance(); }
  Ref<PlayerController> Player() { return PlayerController::Instance(); }
  Ref<EnemySpawnController> Spawner() { return EnemySpawnController::Instance(); }
  SceneObject& PlayerObject() { return *engine.Find(kPlayerObject); }

  std::vector<Ref<EnemyController>> Enemies() {
    std::vector<Ref<EnemyController>> out;
    for (ObjectRef o : engine.FindAllWithTag(kEnemyTag)) {
      // An enemy being destroyed can still be found by its tag, so it is left out here.
      if (!o->IsDestroying()) out.push_back(o->GetComponent<EnemyController>());
    }
    return out;
  }
  // An enemy made as the spawner makes one, at a chosen place.
  Ref<EnemyController> Spawn(int index, int level, Vec3 at) {
    const ObjectTemplate* root = engine.templates().Find(kEnemyRootPath);
    ObjectRef enemy = engine.Instantiate(*root, at, 0);
    Ref<EnemyController> controller = enemy->GetComponent<EnemyController>();
    controller->SetEnemy(index, level);
    return controller;
  }

  // Keys and axes as a player gives them, from the next frame on.
  void Press(Key key) { Script({ScriptedInput::Kind::kKeyDown, key, "", 0}); }
  void Release(Key key) { Script({ScriptedInput::Kind::kKeyUp, key, "", 0}); }
  void Axis(const std::string& axis, float value) {
    // The key only fills its field; an axis event is named by its text.
    Script({ScriptedInput::Kind::kAxis, Key::kEscape, axis, value});
  }

  std::filesystem::path Root() const { return root_; }

  StageTables tables = StageTables::Quiet();
  InputSystem* input = nullptr;

 private:
  struct Event {
    ScriptedInput::Kind kind;
    Key key;
    std::string name;
    float value;
  };
  // Events given in one frame apply together on the next.
  void Script(Event e) {
    if (!queued_.empty() && queued_.back().time != engine.clock().Time()) queued_.clear();
    ScriptedInput in;
    in.time = engine.clock().Time();
    in.kind = e.kind;
    in.key = e.key;
    in.name = e.name;
    in.value = e.value;
    queued_.push_back(in);
    input->SetScript(queued_);
  }

  static std::filesystem::path MakeRoot() {
    static int made = 0;
    // The process id keeps apart test programs that run side by side, and the counter keeps apart
    // the fixtures of one process.
    auto dir = std::filesystem::temp_directory_path() /
               ("ak_stage_" + std::to_string(::getpid()) + "_" + std::to_string(++made));
    // Write opens files in this folder, and opening a file does not create its folder.
    std::filesystem::create_directories(dir / "Data");
    return dir;
  }
  template <class T>
  void Write(const std::string& path, const std::vector<T>& rows) {
    std::string json = JsonHelper::ToJson(rows);
    // The table files hold a bare array, so what the helper puts around it is cut off. In
    // {"a":[1]} the brackets are at 5 and 7, and 7 - 5 + 1 = 3 characters, [1], are kept.
    size_t open = json.find('[');
    std::ofstream(root_ / (path + ".json")) << json.substr(open, json.rfind(']') - open + 1);
  }

  std::filesystem::path root_;
  std::vector<ScriptedInput> queued_;
};

}  // namespace ak::test
