// Score and experience from kills, the upgrade threshold that grows with the wave, and the
// skill's waits, as a run meets them.
#include <gtest/gtest.h>

#include <limits>
#include <string>
#include <vector>

#include "app/object_names.h"
#include "platform/ui/rect.h"
#include "platform/ui/ui_system.h"
#include "stage/profile_controller.h"
#include "stage/upgrade_controller.h"
#include "tests/stage/stage_fixture.h"

namespace ak::test {
namespace {

class ProgressTest : public StageTest {
 protected:
  ProgressTest() : ui(engine.AddSystem<ui::UiSystem>(engine, nullptr, nullptr)) {}
  bool GroupShown() { return Stage()->upgradeGroup->ActiveSelf(); }
  std::string ScoreLabel() { return ProfileController::Instance()->scoreText->Text(); }
  // A press and release at the centre of the named object, as a finger taps it.
  void Tap(const char* name) {
    Vec2 at = *ui::RectCentreOnScreen(*engine.Find(name)->GetComponent<ui::Rect>());
    ui.Dispatch({PointerEvent::Kind::kDown, at, 0});
    ui.Dispatch({PointerEvent::Kind::kUp, at, 0});
  }
  ui::UiSystem& ui;
};

struct ThresholdCase {
  int sLevel;
  int threshold;
};

TEST_F(ProgressTest, TheGroupShowsAtTheWavesThreshold) {
  OpenPlaying();
  for (ThresholdCase k : std::vector<ThresholdCase>{{0, 100}, {1, 110}, {5, 150}}) {
    SCOPED_TRACE(k.sLevel);
    Stage()->SetUpgradePopupEnable(false);
    Player()->playerData.EXP = 0;
    Stage()->stageData.sLevel = k.sLevel;
    Stage()->StatsUpdate(7, k.threshold - 1);
    EXPECT_FALSE(GroupShown());
    Stage()->StatsUpdate(7, 1);
    EXPECT_TRUE(GroupShown());
    EXPECT_EQ(Messages().back(), "Player EXP: " + std::to_string(k.threshold));
  }
  EXPECT_EQ(Player()->playerData.GameScore, 42);
  EXPECT_EQ(ScoreLabel(), "42");
  EXPECT_EQ(Player()->playerData.NextEXP, 100);  // nothing moves the base
}

TEST_F(ProgressTest, IgnoredTheGroupStaysAndKillsKeepCountingThenOneChoiceEmptiesAll) {
  tables.enemy[0].eEXP = 60;
  tables.enemy[0].eScore = 12345;
  OpenPlaying();
  for (int kill = 0; kill < 3; ++kill) Spawn(0, 0, {10, 1, 3})->EnemyDead();
  EXPECT_TRUE(GroupShown());
  EXPECT_EQ(Player()->playerData.EXP, 180);
  StepSeconds(2);  // the game does not wait for the choice
  EXPECT_EQ(Stage()->stageState, StageState::Playing);
  EXPECT_TRUE(GroupShown());
  Spawn(0, 0, {10, 1, 3})->EnemyDead();
  EXPECT_EQ(Player()->playerData.EXP, 240);
  EXPECT_EQ(ScoreLabel(), "49380");

  Tap(kHpUpBtn);
  EXPECT_TRUE(Logged("Selected Health Upgrade"));
  EXPECT_FALSE(GroupShown());
  EXPECT_EQ(Player()->playerData.EXP, 0);  // no second choice waits for the surplus
  Spawn(0, 0, {10, 1, 3})->EnemyDead();
  EXPECT_FALSE(GroupShown());
}

// The loader refuses tables whose values could overflow; these sums hold even on rows
// changed after the load, at the very ends of an int.
TEST_F(ProgressTest, SumsOfWholeNumbersStopAtTheEndsOfAnIntInsteadOfWrapping) {
  constexpr int32_t kMax = std::numeric_limits<int32_t>::max();
  OpenPlaying();
  DataController::Instance()->enemyData[1].eScore = kMax - 5;
  EXPECT_EQ(Spawn(1, kMax, {10, 1, 3})->enemyData.eScore, kMax) << "the level's bonus";

  struct Case {
    int32_t scoreBefore, expBefore, score, exp, scoreAfter, expAfter;
  };
  for (Case c : {Case{kMax - 5, kMax - 5, 100, 100, kMax, kMax}, Case{kMax, 0, kMax, kMax, kMax, kMax},
                 Case{0, 0, kMax, 1, kMax, 1}}) {
    Player()->playerData.GameScore = c.scoreBefore;
    Player()->playerData.EXP = c.expBefore;
    Stage()->stageData.sLevel = kMax;  // the threshold is past any int
    Stage()->StatsUpdate(c.score, c.exp);
    EXPECT_EQ(Player()->playerData.GameScore, c.scoreAfter);
    EXPECT_EQ(Player()->playerData.EXP, c.expAfter);
    EXPECT_EQ(ScoreLabel(), std::to_string(c.scoreAfter));
    EXPECT_FALSE(GroupShown());
  }

  Stage()->stageData.sLevel = kMax;
  Stage()->stageData.sWaveCount = kMax;
  Stage()->AddWaveCount();
  EXPECT_EQ(Stage()->stageData.sLevel, kMax);
  EXPECT_EQ(Stage()->waveText->Text(), "2147483648");
  EXPECT_EQ(Stage()->stageState, StageState::BossStart) << "2147483648 waves make one age";
  Stage()->SetNextAge();
  EXPECT_EQ(Messages().back(), "Your Age: 1");
}

TEST_F(ProgressTest, AProjectileInFlightHitsWithThePowerOfTheMomentItLands) {
  tables.enemy[0].eSpeed = 0;
  tables.enemy[0].eHealth = 100;
  OpenPlaying();
  Vec3 from = Player()->firePoint->Position();
  Ref<EnemyController> target = Spawn(0, 0, {from.x + 2.5f, from.y, 3});
  Player()->FireBullet();
  Step(2);  // on its way
  Player()->PlayerPowUpgrade();
  ASSERT_FLOAT_EQ(Player()->charData.cPower, tables.chars[0].cPower + 3);
  Step(15);
  EXPECT_FLOAT_EQ(target->enemyData.eHealth, 100 - (tables.chars[0].cPower + 3));
}

TEST_F(ProgressTest, EverySkillWaitRunsToItsOwnEnd) {
  tables.weapons[0].wSuperDelay = 3;
  OpenPlaying();
  Ref<ui::Button> skill = Stage()->skillBtn;
  StepSeconds(1);
  // A second wait from here; the first is not cancelled by it.
  Player()->SkillTimeChecker();
  StepSeconds(1.9);
  EXPECT_FALSE(skill->Usable());
  StepSeconds(0.2);
  ASSERT_TRUE(skill->Usable());  // the first wait's end

  Tap(kSkillBtn);
  EXPECT_TRUE(Logged("Launch Skill!!"));
  EXPECT_FALSE(skill->Usable());
  StepSeconds(1);
  EXPECT_TRUE(skill->Usable());  // the second wait's end, not the launch's
  Tap(kSkillBtn);
  EXPECT_EQ(Count("Launch Skill!!"), 2);
  EXPECT_FALSE(skill->Usable());
  StepSeconds(1.9);
  EXPECT_FALSE(skill->Usable());
  StepSeconds(0.2);
  EXPECT_TRUE(skill->Usable());  // the first launch's wait, three seconds after it
}

}  // namespace
}  // namespace ak::test
