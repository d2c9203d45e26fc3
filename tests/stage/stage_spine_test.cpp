/*
 * Plays the stage scene frame by frame and checks its state, log and interface from start-up
 * through pauses, bosses, changes of age and the last phase to death and retry. A test writes its
 * table rows, loads the scene through the fixture and then steps the clock; changes to the tables
 * have to be written before the load. Deaths, damage and contacts are often caused by direct
 * calls, so that a test picks their exact moment. Delays are proved by checking just before and
 * just after they are due. The log grows through a whole test, so waiting for a repeated message
 * means asking for its next total count.
 */
#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "app/object_names.h"
#include "app/trans_controller.h"
#include "platform/anim/skeleton.h"
#include "platform/physics/box_collider.h"
#include "platform/render/camera.h"
#include "scenes/stage_actors.h"
#include "stage/arch_controller.h"
#include "stage/camera_controller.h"
#include "stage/enemy_controller.h"
#include "stage/pause_popup_controller.h"
#include "stage/player_controller.h"
#include "stage/profile_controller.h"
#include "stage/stage_queries.h"
#include "tests/stage/spine_fixture.h"

namespace ak::test {
namespace {

// The log line for an advance of the wave counter begins with these dashes; the worked example
// counts such lines to follow the wave number.
const std::string kLine = "-------------------------------";

// Helpers that read the scene afresh on each call. Curtain, Text and Shown use what Find returns
// without a check, so the named object must exist and carry the component.
class StageSpineTest : public SpineFixture {
 protected:
  // Gives the frame of the first matching line, so later repeats do not count, and -1 if the
  // message was never logged.
  int64_t FrameOf(std::string_view message) const {
    for (const auto& l : engine.log().Lines()) {
      if (l.message == message) return l.frame;
    }
    return -1;
  }
  // The name of the animation on track 0, which is an empty string until the curtain is first told
  // to open or close.
  std::string Curtain() const {
    return std::string(engine.Find("Curtain")->GetComponent<anim::Skeleton>()->TrackAnimation(0));
  }
  std::string Text(std::string_view name) const {
    return engine.Find(name)->GetComponent<ui::Label>()->Text();
  }
  bool Shown(std::string_view name) const { return engine.Find(name)->GetComponent<ui::Label>()->Enabled(); }
  // Enemies that have died but are still in the scene are included, which is why Boss checks the
  // state as well.
  std::vector<Ref<EnemyController>> Enemies() const {
    std::vector<Ref<EnemyController>> out;
    for (ObjectRef o : engine.FindAllWithTag(kEnemyTag)) {
      if (auto e = o->GetComponent<EnemyController>()) out.push_back(e);
    }
    return out;
  }
  // Skips a boss that is already dead, so a test cannot pick up the previous one while it is still
  // in the scene. The result is empty when no live boss exists, and callers check it before use.
  Ref<EnemyController> Boss() const {
    for (auto& e : Enemies()) {
      if (e->enemyData.eType == "Boss" && e->enemyState != EnemyState::Dead) return e;
    }
    return {};
  }
  // An enemy of table row `index` standing at `at`, as the spawner makes them.
  Ref<EnemyController> MakeEnemy(int index, Vec3 at) {
    ObjectRef root = engine.Instantiate(*engine.templates().Find(kEnemyRootPath), at, 0);
    Ref<EnemyController> enemy = root->GetComponent<EnemyController>();
    // Fills the enemy from its table row: in the fixture's table rows 0 to 2 are normal enemies
    // and rows 3 to 5 are bosses.
    enemy->SetEnemy(index, 0);
    return enemy;
  }
  // The building's object has one child per look and the age decides which is active. This needs a
  // standing building, because the instance is used without a check.
  ObjectRef ActiveArch() const {
    ObjectRef arch = ArchController::Instance()->Object();
    for (int i = 0; i < arch->ChildCount(); ++i) {
      if (arch->Child(i)->ActiveSelf()) return arch->Child(i);
    }
    return {};
  }
};

TEST_F(StageSpineTest, StartUpTakesFourFramesThenPlaysWithTheCurtainOpeningLater) {
  Open();
  // Each start-up state takes one frame, and the spawner starts in the same frame as the game.
  Step(4);
  EXPECT_EQ(FrameOf("Game Init"), 1);
  EXPECT_EQ(FrameOf("Game Ready"), 2);
  EXPECT_EQ(FrameOf("Game Opening"), 3);
  EXPECT_EQ(FrameOf("Game Start"), 4);
  EXPECT_EQ(FrameOf("Enemy Spawn Start!!"), 4);
  EXPECT_EQ(stage->stageState, StageState::Playing);
  EXPECT_EQ(Curtain(), "");  // its 0.5 s have not passed
  // The opening began on the third frame, so half a second from here is enough for its wait to
  // end.
  StepSeconds(0.5);
  EXPECT_EQ(Curtain(), "open");

  // The interface as the first frame left it.
  EXPECT_EQ(Text("WaveText"), "1");
  EXPECT_FALSE(Shown("ClearText"));
  EXPECT_FALSE(Shown("BossWarningText"));
  EXPECT_FALSE(stage->pausePopup->ActiveSelf());
  EXPECT_FALSE(stage->gameoverPopup->ActiveSelf());
  EXPECT_FALSE(stage->upgradeGroup->ActiveSelf());
  EXPECT_FALSE(stage->skillBtn->Usable());
  EXPECT_EQ(stage->stageBGImg->Sprite(), "Objects/Stage/Back_00");
  EXPECT_EQ(stage->ageImg->Sprite(), "GameUI/Stage/Icon_Age_00");
  EXPECT_EQ(stage->audioSource->ClipPath(), "Audio/Infinite Descent");
  EXPECT_FLOAT_EQ(stage->audioSource->Volume(), 0.5f);
  EXPECT_FLOAT_EQ(stage->boundary.minWidth, -7);
  EXPECT_FLOAT_EQ(stage->boundary.maxWidth, 20);
  EXPECT_FLOAT_EQ(stage->boundary.minHeight, -1.2f);
  EXPECT_FLOAT_EQ(stage->boundary.maxHeight, 3.5f);
  Ref<ProfileController> profile = ProfileController::Instance();
  EXPECT_EQ(profile->userIdText->Text(), "UTest");  // the stand-in user of a run without the title
  EXPECT_EQ(profile->scoreText->Text(), "0");
  EXPECT_EQ(profile->levelText->Text(), "LV.1");
  EXPECT_EQ(profile->charPhoto->Sprite(), "GameUI/Stage/Photo_Hero_00");
  EXPECT_EQ(ActiveArch()->Name(), "StoneAgeArch");
}

struct PlatformCase {
  const char* platform;
  const char* wave;
  const char* back;
  const char* arch;
};

class StageRecordTest : public StageSpineTest, public ::testing::WithParamInterface<PlatformCase> {};

// The two rows differ in level and age, so the wave text, background and building each reveal
// which row was taken. Row 1 has level 5, shown as wave 6 because the text is one more than the
// counter.
TEST_P(StageRecordTest, AndroidUsesRowOneAndEveryOtherPlatformRowZero) {
  // The platform must be set before the scene is opened, because the choice of row is made as the
  // stage comes up.
  engine.settings().Set("platform", GetParam().platform);
  Open(SpineStageRow{}, SpineStageRow{.sLevel = 5, .sAge = 1});
  Step(1);
  EXPECT_EQ(Text("WaveText"), GetParam().wave);
  EXPECT_EQ(stage->stageBGImg->Sprite(), GetParam().back);
  EXPECT_EQ(ActiveArch()->Name(), GetParam().arch);
}

INSTANTIATE_TEST_SUITE_P(
    Platforms, StageRecordTest,
    ::testing::Values(PlatformCase{"desktop", "1", "Objects/Stage/Back_00", "StoneAgeArch"},
                      PlatformCase{"android", "6", "Objects/Stage/Back_01", "BronzeAgeArch"}),
    [](const auto& info) { return std::string(info.param.platform); });

TEST_F(StageSpineTest, AStageTableWithoutThePhoneRowShowsTheProblemInsteadOfAStage) {
  engine.settings().Set("platform", "android");
  // Writes the table and loads the scene by hand, since Open writes two rows and asserts that a
  // stage exists.
  Write("Data/Stage", Table({SpineStageRow{}.Json(0)}));
  ASSERT_TRUE(engine.scenes().LoadNow("Stage"));
  // Two seconds of frames, to show that the stage does not start later either and that the problem
  // is reported once, not again on each frame.
  Step(120);
  EXPECT_EQ(Errors(),
            (std::vector<std::string>{"The game data is broken, the stage cannot run: table \"Data/Stage\" "
                                      "has 1 rows, at least 2 are needed"}));
  EXPECT_EQ(StageController::Instance(), nullptr);
  EXPECT_FALSE(Logged("Game Init"));
  EXPECT_NE(engine.Find("DataProblemText"), nullptr);
}

TEST_F(StageSpineTest, PauseActsOnlyWhilePlaying) {
  OpenPlaying();
  // Walks the states by number from 0 to Finish, so a state added after Finish would not be
  // covered here.
  for (int s = 0; s <= static_cast<int>(StageState::Finish); ++s) {
    auto state = static_cast<StageState>(s);
    if (state == StageState::Playing) continue;
    // No frame runs between setting the state and calling OnPause, so the state's own step cannot
    // change it before the check.
    stage->stageState = state;
    stage->OnPause();
    EXPECT_EQ(stage->stageState, state) << StageStateName(state);
    EXPECT_FALSE(stage->pausePopup->ActiveSelf()) << StageStateName(state);
  }
  stage->stageState = StageState::Playing;
  // The state step is held with the stage, so Pause stays until continue.
  Script("0 click PauseBtn\n");
  // The click may need a frame or two to arrive, so up to three are allowed. The loop stops at the
  // first frame that shows the popup.
  for (int i = 0; i < 3 && !stage->pausePopup->ActiveSelf(); ++i) Step(1);
  EXPECT_TRUE(stage->pausePopup->ActiveSelf());
  EXPECT_TRUE(stage->Paused());
  Step(30);
  EXPECT_EQ(stage->stageState, StageState::Pause);
  EXPECT_TRUE(stage->Paused());
}

TEST_F(StageSpineTest, EscapeHeldPausesOnceAndAgainRightAfterContinue) {
  // Scripted before the scene opens, so the key is already down when the start-up states run.
  Script("0 key-down Escape\n");
  Open();
  Step(4);  // the start-up states ignore it; Start's Playing is paused in the same frame
  EXPECT_EQ(stage->stageState, StageState::Pause);
  EXPECT_TRUE(stage->pausePopup->ActiveSelf());
  Step(30);
  EXPECT_EQ(stage->stageState, StageState::Pause);
  // The popup's continue, with Escape still held: Playing, and paused again in that frame.
  Script("0 click ContinueBtn\n");
  for (int i = 0; i < 3 && !Logged("Game Restart"); ++i) Step(1);
  EXPECT_TRUE(Logged("Game Restart"));
  // Playing lasted for no full frame: the key is still down, so the step that resumed the game
  // also paused it again.
  EXPECT_EQ(stage->stageState, StageState::Pause);
  EXPECT_TRUE(stage->pausePopup->ActiveSelf());
}

class PopupResumeTest : public StageSpineTest, public ::testing::WithParamInterface<const char*> {};

// Both buttons must lead to the same result, one restart line and a playing stage, with the popup
// gone.
TEST_P(PopupResumeTest, ContinueAndCloseResumeAtTheNextStateStep) {
  OpenPlaying();
  stage->OnPause();
  Step(2);
  ASSERT_EQ(stage->stageState, StageState::Pause);
  Script(std::string("0 click ") + GetParam() + "\n");
  for (int i = 0; i < 3 && stage->pausePopup->ActiveSelf(); ++i) Step(1);
  // Clicks are taken with the frame's input, before its state step.
  EXPECT_FALSE(stage->pausePopup->ActiveSelf());
  EXPECT_EQ(Count("Game Restart"), 1);
  EXPECT_EQ(stage->stageState, StageState::Playing);
}

INSTANTIATE_TEST_SUITE_P(Buttons, PopupResumeTest, ::testing::Values(kContinueBtn, "CloseBtn"),
                         [](const auto& info) { return std::string(info.param); });

// What a player sees of the stage at one moment.
struct StageLook {
  std::string wave;
  bool warning = false, clear = false;
  std::string curtain;
  int age = 0;
  std::vector<std::pair<float, float>> enemies;
  float playerHealth = 0, archHealth = 0;
  Vec3 player;
  // The default comparison covers all the fields and compares floats exactly, so the smallest
  // movement counts as a difference. A field added later is compared without further work, but
  // Look has to fill it.
  friend bool operator==(const StageLook&, const StageLook&) = default;
};

// Look takes a snapshot, Hold proves that a pause leaves it unchanged, and Course plays a whole
// run with or without holds, so that the logs of two runs can be compared.
class StagePauseTest : public StageSpineTest {
 protected:
  StageLook Look() const {
    StageLook look;
    look.wave = Text("WaveText");
    look.warning = Shown("BossWarningText");
    look.clear = Shown("ClearText");
    look.curtain = Curtain();
    look.age = stage->stageData.sAge;
    // The positions are kept in the order in which the tag search returns the enemies, so two
    // looks are equal only if that order also stayed the same.
    for (const auto& e : Enemies())
      look.enemies.emplace_back(e->object().Position().x, e->object().Position().y);
    look.playerHealth = PlayerController::Instance()->currentHealth;
    look.archHealth = ArchController::Instance()->archHealth;
    look.player = engine.Find(kPlayerObject)->Position();
    return look;
  }
  // With `pausing`, a pause of `seconds` between two frames, as the pause button's and the
  // continue button's clicks take it: the stage looks the same and logs nothing until continue.
  void Hold(bool pausing, double seconds = 30) {
    // Returns without running a frame, so the two courses step through the same stretches of play
    // and differ only in the pauses.
    if (!pausing) return;
    ASSERT_EQ(stage->stageState, StageState::Playing);
    stage->OnPause();
    // Taken after OnPause, so whatever the pause itself changes or logs is not counted as the
    // stage going on.
    const StageLook before = Look();
    const size_t lines = engine.log().Lines().size();
    StepSeconds(seconds);
    EXPECT_TRUE(stage->Paused());
    EXPECT_TRUE(stage->pausePopup->ActiveSelf());
    EXPECT_EQ(engine.log().Lines().size(), lines)
        << "the stage went on: " << engine.log().Lines().back().message;
    EXPECT_TRUE(Look() == before) << "the stage moved while paused";
    stage->pausePopup->GetComponent<PausePopupController>()->OnContinue();
    EXPECT_FALSE(stage->Paused());
  }
  // The three ages and the last phase, as the worked example plays them, with a pause at each
  // turn when asked: before a boss wave, under the boss warning, before the boss comes, at the
  // start of a new age and in the last phase. The log without the frames it was written in.
  std::vector<std::string> Course(bool pausing) {
    Write("Data/Stage", Table({SpineStageRow{.sWaveCount = 3, .sSpawnCount = 1, .sWaveDelay = 1}.Json(0),
                               SpineStageRow{}.Json(1)}));
    // The same seed gives both courses the same random draws, without which their logs could name
    // different enemies.
    engine.random().Seed(7);
    EXPECT_TRUE(engine.scenes().LoadNow("Stage"));
    stage = StageController::Instance();
    Step(4);
    for (int age = 0; age < 3; ++age) {
      StepSeconds(0.5);
      Hold(pausing);
      // The count is age + 1 because lines of earlier ages stay in the log.
      EXPECT_TRUE(StepUntilLogged("Boss Start", age + 1, 10)) << age;
      Step();
      Hold(pausing);
      // The boss comes one wave delay of 1 s after its warning, and 0.05 s is added for frame
      // rounding.
      StepSeconds(1.05);
      Hold(pausing);
      if (!Boss()) {
        ADD_FAILURE() << "no boss in age " << age;
        return {};
      }
      Boss()->EnemyDead();
      // Covers the three one second waits of a change of age: until the curtain closes, until the
      // stage is rebuilt and until it opens again.
      StepSeconds(3.2);
    }
    Hold(pausing);
    StepSeconds(2);
    Hold(pausing);
    StepSeconds(1);
    // From the stage's start: the tables and the resources are read only once. Within one
    // frame in the order of the objects' slots, which the first course's objects leave reused.
    std::vector<std::string> course;
    bool started = false;
    int64_t frame = -1;
    size_t frameStart = 0;
    for (const auto& l : engine.log().Lines()) {
      started = started || l.message == "Game Init";
      // Drops what comes before the stage's start and the lines that can differ between two sound
      // runs: the restarts that only a pause causes, and notes on resources, which appear only at
      // the first read.
      if (!started || l.message == "Game Restart" || l.message.ends_with("resource not found")) continue;
      if (l.frame != frame) {
        // When a line from a new frame arrives, the block of the frame before it is complete and
        // gets sorted. The last block has no successor, so it is sorted after the loop.
        std::sort(course.begin() + static_cast<ptrdiff_t>(frameStart), course.end());
        frame = l.frame;
        frameStart = course.size();
      }
      course.push_back(l.message);
    }
    std::sort(course.begin() + static_cast<ptrdiff_t>(frameStart), course.end());
    return course;
  }
};

TEST_F(StagePauseTest, PausesAtEveryTurnOfTheCourseChangeNothingButWhenThingsHappen) {
  const std::vector<std::string> unpaused = Course(false);
  ASSERT_FALSE(unpaused.empty());
  // Both courses run on one engine. Without this the second would find the first one's Boss Start
  // lines and stop waiting too early.
  engine.log().ClearLines();
  // This course holds three times in each of the three ages and twice in the last phase, eleven in
  // all. The three holds right before a boss's death leave no restart line, so eight remain.
  const std::vector<std::string> paused = Course(true);
  // A boss killed between frames takes the place of the continue's Restart: one per age.
  EXPECT_EQ(Count("Game Restart"), 8);
  EXPECT_EQ(paused, unpaused);
  EXPECT_EQ(std::count(paused.begin(), paused.end(), "Crazy Spawn Start!!"), 1);
  // Each age takes four waves, so the third boss comes in wave 12 and the counter stays there.
  EXPECT_EQ(Text("WaveText"), "12");
}

TEST_F(StagePauseTest, ALongPauseKeepsEveryWalkerWhereItStoodAndReleasesNoBurst) {
  // Walkers that reach the building within the pause were it not held.
  std::string walkers =
      Table({Enemy("Raider", "Normal", 5), Enemy("Runner", "Normal", 5), Enemy("Brute", "Normal", 5),
             Enemy("Boss0", "Boss", 5), Enemy("Boss1", "Boss", 5), Enemy("Boss2", "Boss", 5)});
  // The searched text is 11 characters long. Since the replacement no longer matches it, the loop
  // ends once each row has speed 2.
  for (size_t at; (at = walkers.find("\"eSpeed\": 0")) != std::string::npos;)
    walkers.replace(at, 11, "\"eSpeed\": 2");
  Write("Data/Enemy", walkers);
  // Fifty waves keep the boss out of this test. Six enemies come 0.2 s apart, the last at about
  // 1.2 s, and the next batch's first is due at about 1.7 s. The frames measured around 1.5 s
  // therefore add no enemy, and the lists keep their length.
  OpenPlaying(SpineStageRow{.sWaveCount = 50, .sSpawnCount = 5, .sWaveDelay = 1.5f, .sSpawnDelay = 0.2f});
  StepSeconds(1.5);
  const size_t walking = Enemies().size();
  ASSERT_GE(walking, 3u);
  // Holds the positions first, then the distance each enemy walks in one ordinary frame, which is
  // the yardstick for the frame after the pause.
  std::vector<float> stride;
  for (const auto& e : Enemies()) stride.push_back(e->object().Position().x);
  Step();
  for (size_t i = 0; i < stride.size(); ++i)
    stride[i] = std::abs(Enemies()[i]->object().Position().x - stride[i]);

  stage->OnPause();
  const StageLook before = Look();
  StepSeconds(120);
  EXPECT_TRUE(Look() == before);
  EXPECT_EQ(Enemies().size(), walking) << "nothing spawns under the popup";
  EXPECT_FALSE(CharacterDead());
  stage->pausePopup->GetComponent<PausePopupController>()->OnContinue();
  Step();
  const StageLook after = Look();
  ASSERT_EQ(after.enemies.size(), walking);
  for (size_t i = 0; i < stride.size(); ++i) {
    // One frame after continue an enemy may have moved by one frame's stride at most. If the 120 s
    // of the pause were made up, the distance would be far larger.
    EXPECT_LE(std::abs(after.enemies[i].first - before.enemies[i].first), stride[i] + 1e-4f)
        << "a walker made up for the pause at once";
  }
  EXPECT_EQ(after.archHealth, before.archHealth);
  EXPECT_EQ(after.playerHealth, before.playerHealth);
  EXPECT_EQ(after.wave, before.wave);
}

TEST_F(StageSpineTest, BossIndexFollowsTheAge) {
  OpenPlaying();
  // Bosses are table rows 3 to 5, so ages 0 to 2 map to 3 + age. Ages outside that range, here 3
  // and -1, fall back to row 3.
  const std::pair<int, int> cases[] = {{0, 3}, {1, 4}, {2, 5}, {3, 3}, {-1, 3}};
  for (auto [age, boss] : cases) {
    stage->stageData.sAge = age;
    EXPECT_EQ(stage->GetBossIndex(), boss) << age;
  }
}

struct NextAgeCase {
  int sLevel;
  int sWaveCount;
  int sAge;
  const char* logged;
};

class NextAgeTest : public StageSpineTest, public ::testing::WithParamInterface<NextAgeCase> {};

// With sWaveCount 3 an age lasts four waves, so the third ends at counter 3 * 4 - 1 = 11, and with
// sWaveCount 0 at 3 * 1 - 1 = 2. The age itself has no say: counter 3 in age 2 still gives age 3,
// and counter 11 in age 0 already gives the last phase.
TEST_P(NextAgeTest, TheWaveCounterAloneChoosesAgeOrCrazyPhase) {
  const NextAgeCase& c = GetParam();
  OpenPlaying(SpineStageRow{.sAge = c.sAge, .sWaveCount = c.sWaveCount});
  stage->stageData.sLevel = c.sLevel;
  // After this the log holds only what SetNextAge writes, so the comparison also proves that it
  // writes a single line.
  engine.log().ClearLines();
  stage->SetNextAge();
  EXPECT_EQ(Messages(), std::vector<std::string>{c.logged});
  EXPECT_TRUE(Shown("ClearText"));
}

INSTANTIATE_TEST_SUITE_P(
    Counters, NextAgeTest,
    ::testing::Values(NextAgeCase{3, 3, 0, "Your Age: 1"}, NextAgeCase{7, 3, 1, "Your Age: 2"},
                      NextAgeCase{3, 3, 2, "Your Age: 3"}, NextAgeCase{11, 3, 0, "Crazy Start"},
                      NextAgeCase{11, 3, 2, "Crazy Start"}, NextAgeCase{1, 0, 0, "Your Age: 1"},
                      NextAgeCase{2, 0, 0, "Crazy Start"}),
    [](const auto& info) {
      // Test names must be unique and may hold only letters, digits and underscores, so a case
      // with a negative number would need another form here.
      const NextAgeCase& c = info.param;
      return "Level" + std::to_string(c.sLevel) + "Waves" + std::to_string(c.sWaveCount) + "Age" +
             std::to_string(c.sAge);
    });

TEST_F(StageSpineTest, AgeChangeClosesTheCurtainRebuildsTheStageAndReopens) {
  OpenPlaying(SpineStageRow{.sWaveCount = 0, .sWaveDelay = 1});
  ASSERT_TRUE(StepUntilLogged("Boss Start", 1, 2));
  // The boss arrives one wave delay, 1 s, after its warning.
  StepSeconds(1.1);
  ASSERT_TRUE(Boss());
  ObjectRef player = engine.Find(kPlayerObject);
  Vec3 start = stage->playerStartPos;
  // Moved off the start on all three axes, so that the return to it after the rebuild can be seen.
  player->SetPosition({start.x + 4, start.y + 1, start.z + 1});
  Boss()->EnemyDead();
  // The boss's death sets Clear at once, before any frame runs. The next two frames then lead
  // through Next to Wait.
  EXPECT_EQ(stage->stageState, StageState::Clear);
  Step(1);
  EXPECT_EQ(stage->stageState, StageState::Next);
  Step(1);  // SetNextAge; the boss dies again there, its Clear overwritten
  EXPECT_EQ(stage->stageState, StageState::Wait);
  EXPECT_TRUE(Logged("Your Age: 1"));
  EXPECT_TRUE(Shown("ClearText"));
  StepSeconds(0.95);
  EXPECT_EQ(Curtain(), "open");
  StepSeconds(0.1);
  EXPECT_EQ(Curtain(), "close");
  // The old picture must stay while the curtain is only starting to close, or the player would see
  // the age change in the open. It is replaced a second later, behind the closed curtain.
  EXPECT_EQ(stage->ageImg->Sprite(), "GameUI/Stage/Icon_Age_00");
  StepSeconds(1);
  EXPECT_EQ(stage->ageImg->Sprite(), "GameUI/Stage/Icon_Age_01");
  EXPECT_EQ(stage->stageBGImg->Sprite(), "Objects/Stage/Back_01");
  EXPECT_EQ(ActiveArch()->Name(), "BronzeAgeArch");
  EXPECT_EQ(ProfileController::Instance()->charPhoto->Sprite(), "GameUI/Stage/Photo_Hero_01");
  EXPECT_FLOAT_EQ(player->Position().x, start.x);
  EXPECT_FLOAT_EQ(player->Position().y, start.y);
  EXPECT_EQ(stage->audioSource->ClipPath(), "Audio/Infinite Descent");
  EXPECT_EQ(stage->stageState, StageState::Wait);
  // Counted before the curtain opens, to show that the new age starts the spawner exactly once
  // more and only at the end of the change.
  int starts = Count("Enemy Spawn Start!!");
  StepSeconds(1);
  EXPECT_EQ(Curtain(), "open");
  EXPECT_FALSE(Shown("ClearText"));
  EXPECT_EQ(Count("Enemy Spawn Start!!"), starts + 1);
  EXPECT_EQ(stage->stageState, StageState::Playing);
}

// The character starts within the camera's band, and a change of age brings it and the
// building back into view from wherever the character stood, without a jump of the view.
TEST_F(StageSpineTest, AfterEveryChangeOfAgeTheCharacterAndTheBuildingAreInView) {
  OpenPlaying(SpineStageRow{.sWaveCount = 1, .sWaveDelay = 1});
  SceneObject& camera = *engine.Find("Main Camera");
  const float half = camera.GetComponent<Camera>()->HalfWidth();
  ObjectRef player = engine.Find(kPlayerObject);
  ObjectRef arch = ArchController::Instance()->Object();
  // Checks the width only: the whole collision box, with its offset, has to lie between the left
  // and right edges of the camera's view.
  auto inView = [&](const SceneObject& o) {
    Ref<BoxCollider> box = o.GetComponent<BoxCollider>();
    const float x = o.Position().x + box->Offset().x, w = box->Size().x / 2;
    return x - w >= camera.Position().x - half && x + w <= camera.Position().x + half;
  };
  EXPECT_TRUE(inView(*player));
  EXPECT_TRUE(inView(*arch));
  float last = camera.Position().x, most = 0;
  // Runs one frame and keeps the largest camera move seen. Frames run by StepUntilLogged are not
  // sampled one by one; any move made there falls into the next sample.
  auto step = [&] {
    Step();
    most = std::max(most, std::abs(camera.Position().x - last));
    last = camera.Position().x;
  };
  for (int age = 1; age <= 2; ++age) {
    SCOPED_TRACE(age);
    ASSERT_TRUE(StepUntilLogged("Boss Start", age, 5));
    // The character has gone to the right end of the band; the view goes with it.
    player->SetPosition({14, 1, 3});
    // Two seconds let the camera settle at the character's position and also let the boss arrive,
    // which takes one.
    for (int i = 0; i < 120; ++i) step();
    EXPECT_NEAR(camera.Position().x, 14, 0.01);
    EXPECT_FALSE(inView(*arch));
    ASSERT_TRUE(Boss());
    Boss()->EnemyDead();
    step();
    // A change takes about three seconds. The limit ends the loop if the stage never plays again,
    // and the assertion after it then reports that.
    const double limit = engine.clock().Time() + 5;
    while (stage->stageState != StageState::Playing && engine.clock().Time() < limit) step();
    ASSERT_EQ(stage->stageState, StageState::Playing);
    EXPECT_TRUE(inView(*player)) << "camera at " << camera.Position().x;
    EXPECT_TRUE(inView(*arch)) << "camera at " << camera.Position().x;
  }
  // Without this the limit below would also pass if the camera had never moved.
  EXPECT_GT(most, 0);
  EXPECT_LE(most, CameraController::MaxStep(1.0 / 60) + 1e-4f);
}

// A stage of three waves an age, from wave counter 0 and the first age, to the last phase.
TEST_F(StageSpineTest, WorkedExampleThreeAgesThenTheCrazyPhase) {
  OpenPlaying(SpineStageRow{.sLevel = 0, .sAge = 0, .sWaveCount = 3, .sSpawnCount = 0, .sWaveDelay = 1});
  const char* archs[] = {"StoneAgeArch", "BronzeAgeArch", "MiddleAgeArch"};
  std::vector<std::string> bossNames;
  for (int age = 0; age < 3; ++age) {
    EXPECT_EQ(stage->stageData.sAge, age);
    EXPECT_EQ(ActiveArch()->Name(), archs[age]);
    EXPECT_EQ(stage->ageImg->Sprite(), "GameUI/Stage/Icon_Age_0" + std::to_string(age));
    ASSERT_TRUE(StepUntilLogged("Boss Start", age + 1, 10)) << age;
    // An age adds four waves, so the bosses come in waves 4, 8 and 12.
    EXPECT_EQ(Text("WaveText"), std::to_string(4 * (age + 1)));
    StepSeconds(1.05);
    ASSERT_TRUE(Boss()) << age;
    bossNames.push_back(Boss()->enemyData.eName);
    Boss()->EnemyDead();
    StepSeconds(3.2);
  }
  EXPECT_EQ(bossNames, (std::vector<std::string>{"Boss0", "Boss1", "Boss2"}));
  EXPECT_EQ(Count("Crazy Start"), 2);  // SetNextAge's line and the state's
  EXPECT_TRUE(Logged("Crazy Spawn Start!!"));
  EXPECT_EQ(stage->stageState, StageState::Playing);
  EXPECT_EQ(stage->stageData.sAge, 2);  // the last age stays
  EXPECT_EQ(ActiveArch()->Name(), "MiddleAgeArch");
  EXPECT_EQ(stage->audioSource->ClipPath(), "Audio/Infinite Descent");

  // The wave number shown when each batch began, and the waves of the bosses.
  std::vector<int> batches, bosses;
  std::vector<std::string> ages;
  // The display starts at 1 for counter 0, and each dashed line moves it on by one. Reading the
  // messages in order therefore gives the wave in which each batch or boss began.
  int wave = 1;
  for (const std::string& m : Messages()) {
    // rfind with position 0 can match only at the beginning, so this is a test for a prefix.
    if (m.rfind(kLine, 0) == 0) ++wave;
    if (m == "Enemy Spawn Count: 0") batches.push_back(wave);
    if (m == "Boss Start") bosses.push_back(wave);
    if (m.rfind("Your Age: ", 0) == 0) ages.push_back(m);
    if (m == "Crazy Spawn Start!!") break;
  }
  // Wave 4 appears twice: once for the extra batch in the first age's boss wave and once for the
  // first batch of the second age, which starts before the counter moves on. Later boss waves have
  // no extra batch, so the single 8 belongs to the third age and 12 is missing.
  EXPECT_EQ(batches, (std::vector<int>{1, 2, 3, 4, 4, 5, 6, 7, 8, 9, 10, 11}));
  EXPECT_EQ(bosses, (std::vector<int>{4, 8, 12}));
  // The third boss leads into the last phase instead of a further age, so only two lines are
  // expected.
  EXPECT_EQ(ages, (std::vector<std::string>{"Your Age: 1", "Your Age: 2"}));
  EXPECT_EQ(wave, 12);
  // The counter no longer advances in the last phase.
  StepSeconds(3);
  EXPECT_EQ(Text("WaveText"), "12");
}

TEST_F(StageSpineTest, EnemiesReachingTheBuildingEachTakeTheirPowerUntilItFalls) {
  WriteEnemies(40);
  OpenPlaying();
  ObjectRef arch = ArchController::Instance()->Object();
  // Hands the contact straight to the building without physics. A player touching it is logged but
  // costs no health.
  engine.DispatchContact(arch, ContactPhase::kBegin,
                         Contact{engine.Find(kPlayerObject), "Player", "Player", {}});
  EXPECT_TRUE(Logged("Architecture Crashed: Player"));
  EXPECT_FLOAT_EQ(ArchController::Instance()->archHealth, 100);

  std::vector<std::string> health;
  for (int i = 0; i < 3; ++i) {
    // Row 2 is the enemy whose power WriteEnemies sets, here 40. Health goes from 100 to 60, 20
    // and -20, so the last hit is not cut off at zero.
    Ref<EnemyController> e = MakeEnemy(2, {5, 1, 3});
    engine.DispatchContact(arch, ContactPhase::kBegin, Contact{e->Object(), e->object().Name(), "Enemy", {}});
    EXPECT_EQ(e->enemyState, EnemyState::Dead);
  }
  for (const std::string& m : Messages()) {
    if (m.rfind("Architecture Health: ", 0) == 0) health.push_back(m.substr(21));
  }
  EXPECT_EQ(health, (std::vector<std::string>{"60", "20", "-20"}));
  EXPECT_EQ(Count("Brute: Dead"), 3);
  // The building goes one second after it falls, and its reference turns false at that moment. The
  // stage itself plays on.
  StepSeconds(0.95);
  EXPECT_TRUE(arch);
  StepSeconds(0.1);
  EXPECT_FALSE(arch);
  EXPECT_EQ(stage->stageState, StageState::Playing);
}

TEST_F(StageSpineTest, BuildingStopsEnemiesAtBothEdgesOfTheLane) {
  OpenPlaying();
  ObjectRef arch = ArchController::Instance()->Object();
  Vec3 at = arch->Position();
  for (float y : {stage->boundary.minHeight, stage->boundary.maxHeight}) {
    // Here the contact has to come from physics. The enemy is first placed clear of the building
    // for two frames and then moved into it, so that the touch begins while both are in the scene.
    Ref<EnemyController> e = MakeEnemy(0, {at.x + 5, y, y + 2});
    Step(2);
    e->object().SetPosition({at.x + 0.5f, y, y + 2});  // walked up to the wall
    Step(2);
    EXPECT_EQ(e->enemyState, EnemyState::Dead) << y;
  }
  EXPECT_EQ(Count("Raider: Dead"), 2);
}

TEST_F(StageSpineTest, BossAtTheWallEndsItsAgeAndTheAgeChangesWithTheBuildingFallen) {
  WriteEnemies(200);
  OpenPlaying();
  ObjectRef arch = ArchController::Instance()->Object();
  auto reach = [&](Ref<EnemyController> e) {
    engine.DispatchContact(arch, ContactPhase::kBegin, Contact{e->Object(), e->object().Name(), "Enemy", {}});
  };
  // A boss that reaches the building dies there, damages it, and ends its age.
  reach(MakeEnemy(3, {5, 1, 3}));
  EXPECT_TRUE(Logged("Boss0: Dead"));
  EXPECT_TRUE(Logged("Architecture Health: 95"));
  EXPECT_EQ(stage->stageState, StageState::Clear);
  reach(MakeEnemy(2, {5, 1, 3}));  // and the building falls during the change of age
  StepSeconds(1.1);
  EXPECT_FALSE(arch);
  // Together with the 1.1 s above this passes the three seconds of the change, which has to finish
  // although there is no building left to rebuild.
  StepSeconds(2.2);
  EXPECT_TRUE(Logged("Your Age: 1"));
  EXPECT_EQ(Curtain(), "open");
  EXPECT_EQ(stage->stageState, StageState::Playing);
  EXPECT_EQ(stage->ageImg->Sprite(), "GameUI/Stage/Icon_Age_01");
  // One start from the beginning of the run and one from the new age.
  EXPECT_EQ(Count("Enemy Spawn Start!!"), 2);
  EXPECT_FALSE(ArchController::Instance());  // a fallen building stays fallen
}

TEST_F(StageSpineTest, RetryBuildsAFreshStageOnTheKeptTables) {
  OpenPlaying();
  // Moves the counter to 1, so that the 0 expected after the retry can only come from a fresh
  // record.
  stage->AddWaveCount();
  engine.scenes().LoadAsync("Stage");
  // The load is spread over frames, so the loop waits until another instance has taken the old
  // one's place.
  for (int i = 0; i < 20 && StageController::Instance() == stage; ++i) Step(1);
  Ref<StageController> fresh = StageController::Instance();
  ASSERT_TRUE(fresh);
  ASSERT_FALSE(stage);
  stage = fresh;
  // The new stage exists but has not run its first frame, so only the old one has logged its start
  // yet.
  EXPECT_EQ(Count("Game Init"), 1);
  Step(1);
  EXPECT_EQ(Count("Game Init"), 2);
  EXPECT_EQ(stage->stageData.sLevel, 0);  // a fresh copy of the record
  // The tables outlive the scene. The reload must use the existing controller and not add a second
  // one.
  EXPECT_EQ(engine.FindComponents<DataController>().size(), 1u);
  EXPECT_EQ(Curtain(), "");
  Step(2);  // Opening
  // 0.45 s and 0.1 s more lie around the 0.5 s wait, so the new curtain counts its own wait from
  // the new opening.
  StepSeconds(0.45);
  EXPECT_EQ(Curtain(), "");
  StepSeconds(0.1);
  EXPECT_EQ(Curtain(), "open");
  for (const std::string& e : Errors()) EXPECT_EQ(e.find("second instance"), std::string::npos) << e;
}

TEST_F(StageSpineTest, DeathShowsTheResultOnceAndStaysWaiting) {
  OpenPlaying();
  stage->StatsUpdate(70, 0);
  // Far more than the fixture character's 100 health, so a single hit kills.
  PlayerController::Instance()->GetDamage(1000);
  Step(1);
  EXPECT_EQ(Count("Game is over"), 1);
  EXPECT_EQ(stage->stageState, StageState::Wait);
  EXPECT_EQ(stage->audioSource->ClipPath(), "Audio/GameOver");
  EXPECT_TRUE(Logged("Enemy Spawn Stop!!"));
  EXPECT_TRUE(stage->gameoverPopup->ActiveSelf());
  EXPECT_EQ(Text("PopupWaveText"), "1");
  EXPECT_EQ(Text("PopupScoreText"), "70");
  EXPECT_EQ(engine.Find("PopupAgeImg")->GetComponent<ui::Image>()->Sprite(), "GameUI/Gameover/Icon_Age_00");
  // Pause works only while playing, so it must not cover the result with its popup.
  stage->OnPause();
  Step(60);
  EXPECT_EQ(stage->stageState, StageState::Wait);
  EXPECT_FALSE(stage->pausePopup->ActiveSelf());
}

// Enemies may still hit while the age changes; a character killed then stays dead and the
// run ends as at any death, whenever in the three seconds it falls.
struct ChangeDeathCase {
  int sLevel;        // 0: the boss ends the first age; 2: it leads into the last phase
  double diesAfter;  // seconds after the boss's death
  const char* name;
};

class ChangeDeathTest : public StageSpineTest, public ::testing::WithParamInterface<ChangeDeathCase> {};

TEST_P(ChangeDeathTest, ACharacterKilledDuringTheChangeOfAgeStaysDead) {
  const ChangeDeathCase c = GetParam();
  OpenPlaying(SpineStageRow{.sLevel = c.sLevel, .sWaveCount = 0, .sWaveDelay = 1});
  ASSERT_TRUE(StepUntilLogged("Boss Start", 1, 2));
  StepSeconds(1.1);
  ASSERT_TRUE(Boss());
  // Read before the death, since the popup must show the wave in which the boss was killed, one
  // more than the counter.
  const std::string wave = std::to_string(stage->stageData.sLevel + 1);
  Ref<PlayerController> player = PlayerController::Instance();
  Boss()->EnemyDead();
  // The change closes the curtain at about 1 s, rebuilds at 2 s and ends at 3 s. The cases at 0.5,
  // 1.5 and 2.5 s put the death into each of these stretches.
  StepSeconds(c.diesAfter);
  ASSERT_EQ(stage->stageState, StageState::Wait);
  // Both kinds of start are counted together, because the change would end in one or the other
  // depending on the case. Neither may follow the death.
  const int spawnStarts = Count("Enemy Spawn Start!!") + Count("Crazy Spawn Start!!");
  player->GetDamage(1000);
  // Longer than what is left of the change, so any step of it that still ran after the death would
  // show in the checks below.
  StepSeconds(4);
  EXPECT_EQ(player->playerState, PlayerState::Die);
  // The rebuild for a new age must not give health back to a dead character.
  EXPECT_LE(player->charData.cHealth, 0);
  EXPECT_EQ(Count("Game is over"), 1);
  EXPECT_EQ(stage->stageState, StageState::Wait);
  EXPECT_TRUE(stage->gameoverPopup->ActiveSelf());
  EXPECT_EQ(Text("PopupWaveText"), wave);
  EXPECT_EQ(stage->audioSource->ClipPath(), "Audio/GameOver");
  EXPECT_EQ(Count("Enemy Spawn Start!!") + Count("Crazy Spawn Start!!"), spawnStarts);
  EXPECT_FALSE(Shown("ClearText"));
  // Nothing stays behind a closed curtain: the popup is in view.
  EXPECT_NE(Curtain(), "close");
  // Play does not resume: a key does not move the dead character.
  const Vec3 at = engine.Find(kPlayerObject)->Position();
  // The script's times are engine times, so the current time makes the axis act from now on.
  Script(std::to_string(engine.clock().Time()) + " axis Horizontal 1\n");
  Step(30);
  EXPECT_EQ(engine.Find(kPlayerObject)->Position(), at);
}

INSTANTIATE_TEST_SUITE_P(Moments, ChangeDeathTest,
                         ::testing::Values(ChangeDeathCase{0, 0.5, "AgeBeforeTheCurtain"},
                                           ChangeDeathCase{0, 1.5, "AgeBehindTheCurtain"},
                                           ChangeDeathCase{0, 2.5, "AgeAfterTheRebuild"},
                                           ChangeDeathCase{2, 0.5, "CrazyBeforeTheCurtain"},
                                           ChangeDeathCase{2, 1.5, "CrazyBehindTheCurtain"},
                                           ChangeDeathCase{2, 2.5, "CrazyAtTheEnd"}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(StageSpineTest, KillsAddScoreAndExperienceAndShowTheUpgradeAtTheThreshold) {
  OpenPlaying();
  stage->StatsUpdate(130, 60);
  EXPECT_EQ(ProfileController::Instance()->scoreText->Text(), "130");
  EXPECT_TRUE(Logged("Player EXP: 60"));
  EXPECT_FALSE(stage->upgradeGroup->ActiveSelf());
  stage->stageData.sLevel = 1;  // the threshold is 110 in the second wave
  // 60 + 45 = 105 would pass the first wave's threshold of 100 but not the 110 of the second. The
  // next 5 reach exactly 110, which is enough.
  stage->StatsUpdate(5, 45);
  EXPECT_FALSE(stage->upgradeGroup->ActiveSelf());
  stage->StatsUpdate(12210, 5);
  EXPECT_TRUE(stage->upgradeGroup->ActiveSelf());
  EXPECT_EQ(ProfileController::Instance()->scoreText->Text(), "12345");
  EXPECT_EQ(PlayerController::Instance()->playerData.EXP, 110);
}

TEST_F(StageSpineTest, ProfileTexts) {
  OpenPlaying();
  Ref<ProfileController> p = ProfileController::Instance();
  p->SetCharPhoto("X", 0);
  EXPECT_EQ(p->charPhoto->Sprite(), "GameUI/Stage/Photo_X_00");
  // The second argument becomes a two digit suffix of the picture's name, while the level text
  // below shows one more than the number given.
  p->SetCharPhoto("X", 2);
  EXPECT_EQ(p->charPhoto->Sprite(), "GameUI/Stage/Photo_X_02");
  p->SetScore(0);
  EXPECT_EQ(p->scoreText->Text(), "0");
  p->SetPlayerLevel(2);
  EXPECT_EQ(p->levelText->Text(), "LV.3");
}

TEST_F(StageSpineTest, CurtainSetsItsAnimationOnTheFrameAfterAZeroWait) {
  OpenPlaying();
  // Lets the opening's own wait end first, so that it cannot replace the animation set below.
  StepSeconds(1);
  ASSERT_EQ(Curtain(), "open");
  TransController::Instance()->StageClose(0);
  EXPECT_EQ(Curtain(), "open");
  Step(1);
  EXPECT_EQ(Curtain(), "close");
}

TEST_F(StageSpineTest, SkillButtonLaunchesOnceWhenUsableAndWaitsTheSuperDelay) {
  OpenPlaying();
  Script("0 click SkillBtn\n");
  Step(3);
  EXPECT_FALSE(Logged("Launch Skill!!"));   // unusable until the first wait ends
  StepSeconds(10 - engine.clock().Time());  // the fixture weapon's super delay, from Init
  ASSERT_TRUE(stage->skillBtn->Enabled());
  ASSERT_TRUE(stage->skillBtn->Interactable());
  double at = engine.clock().Time();
  // The first click launches and makes the button unusable, so the second, 0.1 s later, must do
  // nothing.
  Script(std::to_string(at + 0.1) + " click SkillBtn\n" + std::to_string(at + 0.2) + " click SkillBtn\n");
  StepSeconds(0.5);
  EXPECT_EQ(Count("Launch Skill!!"), 1);
  EXPECT_FALSE(stage->skillBtn->Usable());
  // The launch came at 0.1 s, so its wait of 10 s ends at 10.1 s. The checks fall at about 9.8 s
  // and 10.2 s.
  StepSeconds(9.3);
  EXPECT_FALSE(stage->skillBtn->Usable());
  StepSeconds(0.4);
  EXPECT_TRUE(stage->skillBtn->Usable());
}

}  // namespace
}  // namespace ak::test
