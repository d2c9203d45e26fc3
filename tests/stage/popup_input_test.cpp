// The stage's buttons under its popups: a pointer, a key and a gamepad button each reach a
// button only where a press at it would, so nothing behind the pause or the game-over popup
// is launched or taken; and once the run is over nothing scores or changes the age.
#include <SDL.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <cstdlib>
#include <string>

#include "app/object_names.h"
#include "platform/ui/scene_dump.h"
#include "scenes/stage_actors.h"
#include "stage/enemy_controller.h"
#include "stage/pause_popup_controller.h"
#include "stage/player_controller.h"
#include "tests/stage/spine_fixture.h"

namespace ak::test {
namespace {

enum class Cover { kNone, kPause, kGameOver };
enum class Device { kPointer, kKey, kGamepad };

struct Target {
  const char* button;
  const char* key;
  SDL_GameControllerButton pad;
  const char* line;  // logged when the button is clicked
};
constexpr Target kTargets[] = {
    {kSkillBtn, "Q", SDL_CONTROLLER_BUTTON_X, "Launch Skill!!"},
    {kPowUpBtn, "1", SDL_CONTROLLER_BUTTON_LEFTSHOULDER, "Selected Power Upgrade"},
    {kHpUpBtn, "2", SDL_CONTROLLER_BUTTON_RIGHTSHOULDER, "Selected Health Upgrade"},
};

struct PressCase {
  Cover cover;
  Device device;
  int target;
};

// SDL's events and controllers up before the engine's systems open theirs, and down only once
// the engine is gone: the systems close their devices in their destructors.
struct SdlForPads {
  SdlForPads() {
    setenv("SDL_VIDEODRIVER", "dummy", 1);
    initialised = SDL_Init(SDL_INIT_VIDEO | SDL_INIT_GAMECONTROLLER) == 0;
  }
  ~SdlForPads() { SDL_Quit(); }
  SdlForPads(const SdlForPads&) = delete;
  SdlForPads& operator=(const SdlForPads&) = delete;
  bool initialised = false;
};

class StageWithPad : private SdlForPads, public SpineFixture {
 protected:
  void SetUp() override { ASSERT_TRUE(initialised) << SDL_GetError(); }

  // The stage with the skill ready and an upgrade offered, under `cover`.
  void Offer(Cover cover) {
    OpenPlaying();
    stage->SetSkillEnable(true);
    stage->StatsUpdate(0, 100000);
    Step();
    ASSERT_TRUE(engine.Find(kUpgradeGroup));
    if (cover == Cover::kPause) stage->OnPause();
    if (cover == Cover::kGameOver) PlayerController::Instance()->PlayerDead();
    Step(2);
  }
  void Press(Device device, const Target& t) {
    switch (device) {
      case Device::kPointer:
        Script(std::string("0 click ") + t.button + "\n");
        break;
      case Device::kKey:
        Script(std::string("0 key-down ") + t.key + "\n");
        break;
      case Device::kGamepad: {
        SDL_Event e{};
        e.type = SDL_CONTROLLERBUTTONDOWN;
        e.cbutton.button = static_cast<Uint8>(t.pad);
        ASSERT_EQ(SDL_PushEvent(&e), 1) << SDL_GetError();
        break;
      }
    }
    Step(3);
  }
  // Whether an object of this path is in the scene and shown, as --dump-scene tells it.
  static bool ShownInDump(const nlohmann::json& dump, std::string_view path) {
    for (const auto& o : dump["objects"]) {
      if (o["path"] == path) return o["active"].get<bool>();
    }
    return false;
  }
  static bool AnyInDump(const nlohmann::json& dump, std::string_view name) {
    for (const auto& o : dump["objects"]) {
      if (o["path"].get<std::string>().ends_with(name)) return true;
    }
    return false;
  }
};

class PressUnderPopups : public StageWithPad, public ::testing::WithParamInterface<PressCase> {};

TEST_P(PressUnderPopups, ReachesTheButtonOnlyWhereNoPopupTakesThePress) {
  const PressCase c = GetParam();
  const Target& t = kTargets[c.target];
  Offer(c.cover);
  const int score = PlayerController::Instance()->playerData.GameScore;
  Press(c.device, t);
  const bool reached = c.cover == Cover::kNone;
  EXPECT_EQ(Logged(t.line), reached);

  const nlohmann::json dump = nlohmann::json::parse(ui::DumpScene(engine));
  EXPECT_EQ(ShownInDump(dump, std::string("PopupCanvas/") + kPausePopup), c.cover == Cover::kPause);
  EXPECT_EQ(ShownInDump(dump, std::string("PopupCanvas/") + kGameoverPopup), c.cover == Cover::kGameOver);
  const std::string skill = engine.templates().Find(kSkillPath)->name;
  if (c.target == 0) {
    EXPECT_EQ(AnyInDump(dump, skill), reached) << "the skill's blast on the field";
  } else {
    // A taken upgrade closes the offer; one not reached leaves it where it was.
    EXPECT_EQ(ShownInDump(dump, std::string("StageCanvas/") + kUpgradeGroup), !reached);
  }
  if (c.cover == Cover::kGameOver) {
    EXPECT_EQ(PlayerController::Instance()->playerData.GameScore, score);
  }
}

std::vector<PressCase> AllPresses() {
  std::vector<PressCase> out;
  for (Cover cover : {Cover::kNone, Cover::kPause, Cover::kGameOver})
    for (Device device : {Device::kPointer, Device::kKey, Device::kGamepad})
      for (int target = 0; target < 3; ++target) out.push_back({cover, device, target});
  return out;
}

std::string CaseName(const ::testing::TestParamInfo<PressCase>& info) {
  static constexpr const char* kCovers[] = {"Open", "Paused", "GameOver"};
  static constexpr const char* kDevices[] = {"Pointer", "Key", "Gamepad"};
  const PressCase& c = info.param;
  return std::string(kCovers[static_cast<int>(c.cover)]) + kDevices[static_cast<int>(c.device)] +
         kTargets[c.target].button;
}

INSTANTIATE_TEST_SUITE_P(Table, PressUnderPopups, ::testing::ValuesIn(AllPresses()), CaseName);

TEST_F(StageWithPad, AfterTheGameOverNothingScoresChangesTheAgeOrResumesPlay) {
  OpenPlaying(SpineStageRow{.sWaveCount = 0, .sWaveDelay = 1});
  ASSERT_TRUE(StepUntilLogged("Boss Start", 1, 2));
  StepSeconds(1.1);
  Ref<EnemyController> boss;
  for (ObjectRef o : engine.FindAllWithTag(kEnemyTag)) {
    if (auto e = o->GetComponent<EnemyController>(); e && e->enemyData.eType == "Boss") boss = e;
  }
  ASSERT_TRUE(boss);
  PlayerController::Instance()->PlayerDead();
  Step(2);
  ASSERT_TRUE(stage->gameoverPopup->ActiveSelf());
  const PlayerData before = PlayerController::Instance()->playerData;

  boss->EnemyDead();
  StepSeconds(4);
  EXPECT_EQ(PlayerController::Instance()->playerData.GameScore, before.GameScore);
  EXPECT_EQ(PlayerController::Instance()->playerData.EXP, before.EXP);
  EXPECT_FALSE(Logged("Player EXP: 10"));
  EXPECT_FALSE(Logged("Your Age: 1"));
  EXPECT_EQ(stage->stageData.sAge, 0);

  // The pause popup's continue, reached however, does not bring play back.
  stage->pausePopup->GetComponent<PausePopupController>()->OnContinue();
  Step(2);
  EXPECT_EQ(stage->stageState, StageState::Wait);
  EXPECT_FALSE(stage->pausePopup->ActiveSelf());
  EXPECT_TRUE(stage->gameoverPopup->ActiveSelf());
  stage->OnPause();
  EXPECT_FALSE(stage->pausePopup->ActiveSelf()) << "no pause over the game-over popup";
}

TEST_F(StageWithPad, ADeathUnderThePauseShowsItsPopupOnlyOnceThePauseIsClosed) {
  OpenPlaying();
  stage->OnPause();
  Step();
  // Nothing held can kill; a death from outside the stage's world still never shows both.
  PlayerController::Instance()->PlayerDead();
  StepSeconds(1);
  EXPECT_TRUE(stage->pausePopup->ActiveSelf());
  EXPECT_FALSE(stage->gameoverPopup->ActiveSelf());
  Script(std::string("0 click ") + kContinueBtn + "\n");
  Step(3);
  EXPECT_FALSE(stage->pausePopup->ActiveSelf());
  EXPECT_TRUE(stage->gameoverPopup->ActiveSelf());
  EXPECT_EQ(stage->stageState, StageState::Wait);
  EXPECT_FALSE(Logged("Game Restart"));
}

}  // namespace
}  // namespace ak::test
