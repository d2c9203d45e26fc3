// The player character: its copy of the rows, its layout and ages, movement within the
// soft bounds, the fire rhythm, hits with recovery, death and its model's sounds.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <fstream>

#include "platform/audio/audio_system.h"
#include "platform/physics/box_collider.h"
#include "stage/char_ani_controller.h"
#include "tests/platform/audio/wav_writer.h"
#include "tests/stage/stage_fixture.h"

namespace ak::test {
namespace {

// Runs the character at 0.02 s a frame, so that distances follow from counted steps: speed 5 gives
// 0.1 a frame. Tests steer it by axes and keys or call GetDamage, StartAttack, FireBullet and
// SkillLaunch directly, then read its state, health and position and the objects made. Changes to
// the tables and model files come before OpenPlaying, so that the scene opens with them. A held
// attack plays the animation, whose PlayEffectSound event releases the projectile; FireBullet
// skips that path. FireCadenceTest reuses the helpers at 60 frames a second.
class PlayerTest : public StageTest {
 protected:
  // One physics step per frame, so a frame is one step of movement.
  PlayerTest() { engine.clock().UseFixedFrameTime(0.02); }

  // A model controller whose throw releases a projectile 0.1 s into the clip, as the art's does.
  void WriteThrowingModel() {
    WriteText("Objects/Player/Hero_0/Controller",
              R"({"default": "Idle",
                  "states": [{"name": "Idle", "clip": "Objects/Player/Hero_0/Idle"},
                             {"name": "Throw", "clip": "Objects/Player/Hero_0/Throw", "loop": false},
                             {"name": "Dead", "clip": "Objects/Player/Hero_0/Idle", "loop": false}],
                  "transitions": [{"from": "*", "to": "Throw", "trigger": "isFire"},
                                  {"from": "Throw", "to": "Idle"},
                                  {"from": "*", "to": "Idle", "trigger": "isDamage"},
                                  {"from": "*", "to": "Dead", "trigger": "isDead"}]})");
    WriteText("Objects/Player/Hero_0/Idle", R"({"duration": 1})");
    // PlayEffectSound with 0 is the event that releases the projectile; StartAttack and StopAttack
    // mark the model as attacking from 0 to 0.4 s.
    WriteText("Objects/Player/Hero_0/Throw",
              R"({"duration": 0.4, "events": [{"time": 0, "name": "StartAttack"},
                                              {"time": 0.1, "name": "PlayEffectSound", "int": 0},
                                              {"time": 0.4, "name": "StopAttack"}]})");
  }
  void WriteText(const std::string& path, const std::string& text) {
    auto file = Root() / (path + ".json");
    std::filesystem::create_directories(file.parent_path());
    std::ofstream(file) << text;
  }
  int Projectiles() const {
    int n = 0;
    for (ObjectRef o : engine.RootObjects()) n += o->Name() == "Spear_0" && !o->IsDestroying();
    return n;
  }
  // Keeps the rule that depth is y + 2, which the movement and bounds tests rely on.
  void Place(float x, float y) { PlayerObject().SetPosition({x, y, y + 2}); }
  Vec3 At() { return PlayerObject().Position(); }
};

TEST_F(PlayerTest, CopiesItsRowsWithThePowerUpgrades) {
  OpenPlaying();
  struct Case {
    int level;
    float power;
  };
  // Each level adds 3 to the row's 10, so level 5 gives 10 + 5 * 3 = 25.
  for (Case c : {Case{0, 10}, Case{2, 16}, Case{5, 25}}) {
    Player()->SetCharData(0, c.level);
    EXPECT_FLOAT_EQ(Player()->charData.cPower, c.power);
  }
  EXPECT_EQ(Player()->charData.cName, "Hero");
  EXPECT_FLOAT_EQ(Player()->charData.cHealth, 50);
  EXPECT_EQ(Player()->weaponData.wName, "Spear");
  // The controller's own row stays at 10; were it raised in place, a further call would add the
  // upgrades on top of the earlier ones.
  EXPECT_FLOAT_EQ(DataController::Instance()->charData[0].cPower, 10);
}

TEST_F(PlayerTest, LayoutOfTheFirstAge) {
  OpenPlaying();
  EXPECT_TRUE(Logged("Player Ready"));
  EXPECT_TRUE(Logged("Spear_0"));
  SceneObject& player = PlayerObject();
  EXPECT_EQ(player.Tag(), "Player");
  ASSERT_EQ(player.ChildCount(), 3);
  EXPECT_EQ(player.Child(0)->Name(), "FirePoint");
  EXPECT_EQ(Player()->firePoint, player.Child(0));
  EXPECT_EQ(Player()->playerTransform, player.Child(2));
  EXPECT_EQ(player.Child(2)->Name(), "Hero_0");
  EXPECT_FLOAT_EQ(player.Child(2)->Position().y, player.Position().y - 1);
  EXPECT_TRUE(Player()->playerAnimator);
  EXPECT_EQ(Player()->playerState, PlayerState::Idle);
  EXPECT_FLOAT_EQ(Player()->playerMaxHealth, 50);
  EXPECT_FLOAT_EQ(Player()->currentHealth, 50);
  ASSERT_TRUE(Player()->healthSlider);
  EXPECT_FLOAT_EQ(Player()->healthSlider->Max(), 50);
  EXPECT_FLOAT_EQ(Player()->healthSlider->Value(), 50);
  EXPECT_FALSE(Player()->healthSlider->object().ActiveInHierarchy());
  Player()->GetDamage(5);
  EXPECT_TRUE(Player()->healthSlider->object().ActiveInHierarchy());
  EXPECT_FLOAT_EQ(Player()->healthSlider->Value(), 45);
  EXPECT_FLOAT_EQ(Player()->currentHealth, 45);
}

TEST_F(PlayerTest, ANewAgeRebuildsTheModelAndKeepsTheProgress) {
  OpenPlaying();
  Player()->playerData.Level = 1;
  Player()->playerData.GameScore = 300;
  Player()->GetDamage(5);
  ObjectRef first = PlayerObject().Child(2);
  // The character comes in hurt, in recovery and at level 1. The new age refills its health from
  // 45 to 50, ends the recovery and gives power 10 + 3, while the score of 300 stays.
  Player()->SetPlayer(0, 1);
  EXPECT_FLOAT_EQ(Player()->charData.cHealth, 50);
  EXPECT_FLOAT_EQ(Player()->charData.cPower, 13);
  EXPECT_EQ(Player()->playerData.GameScore, 300);
  EXPECT_EQ(Player()->playerState, PlayerState::Idle);
  EXPECT_TRUE(Logged("Spear_1"));
  // The old model is gone by the next frame, so the children are counted only after it. A model
  // left over would make four and upset the places by which they are found.
  Step();
  EXPECT_FALSE(first);
  ASSERT_EQ(PlayerObject().ChildCount(), 3);
  EXPECT_EQ(PlayerObject().Child(2)->Name(), "Hero_1");
  EXPECT_EQ(Player()->playerTransform, PlayerObject().Child(2));

  Player()->SetPlayer(0, 0);  // a first age starts the score again
  EXPECT_EQ(Player()->playerData.GameScore, 0);
}

TEST_F(PlayerTest, OnlyTheDirectionOfTheStickCounts) {
  OpenPlaying();
  for (float h : {0.3f, 1.0f}) {
    SCOPED_TRACE(h);
    Place(0, 1);
    Axis("Horizontal", h);
    Axis("Vertical", 0);
    Step();  // the axis is read from here on
    const float x = At().x;
    Step(50);
    EXPECT_NEAR(At().x - x, 5.0f, 1e-3f);  // cSpeed 5 for one second
    EXPECT_FLOAT_EQ(Player()->moveVector.x, 1);
    EXPECT_FLOAT_EQ(At().z, At().y + 2);
  }
  Axis("Horizontal", 0.6f);
  Axis("Vertical", 0.8f);
  Step(2);
  EXPECT_NEAR(Player()->moveVector.x, 0.6f, 1e-6f);
  EXPECT_NEAR(Player()->moveVector.y, 0.8f, 1e-6f);
}

TEST_F(PlayerTest, ArrowsAndWasdSteer) {
  OpenPlaying();
  struct Case {
    Key key;
    Vec2 step;
  };
  for (Case c : {Case{Key::kRight, {0.1f, 0}}, Case{Key::kA, {-0.1f, 0}}, Case{Key::kW, {0, 0.1f}},
                 Case{Key::kDown, {0, -0.1f}}}) {
    SCOPED_TRACE(KeyName(c.key));
    Place(5, 1);
    Press(c.key);
    Step();
    const Vec3 from = At();
    Step(10);
    EXPECT_NEAR(At().x - from.x, 10 * c.step.x, 1e-4f);
    EXPECT_NEAR(At().y - from.y, 10 * c.step.y, 1e-4f);
    // Depth is taken from y before the move: a step up from 2 to 2.1 leaves z at 4, not 4.1.
    EXPECT_NEAR(At().z, At().y + 2 - c.step.y, 1e-4f);  // the depth of the step's start
    Release(c.key);
    Step();
  }
}

TEST_F(PlayerTest, SoftBoundsPushBackByATenth) {
  OpenPlaying();
  struct Case {
    Vec2 from;
    Vec2 input;
    Vec3 to;
  };
  // Each case is the start, the stick and the place after one frame. Outside an edge the stick is
  // ignored and the character is set back 0.1 along one axis: from y 3.55 with the stick up and
  // right it goes to 3.45 and x stays 0. A push at the top sets depth 3.5 and one at the bottom
  // 0.5, whereas a side push leaves the placed y + 2.
  const Case cases[] = {
      {{0, 3.55f}, {1, 1}, {0, 3.45f, 3.5f}},          // over the top
      {{0, -1.25f}, {-1, -1}, {0, -1.15f, 0.5f}},      // under the bottom
      {{20.04f, 1}, {1, 0}, {19.94f, 1, 3}},           // past the right edge
      {{-7.05f, 1}, {-1, 0}, {-6.95f, 1, 3}},          // past the left edge
      {{20.5f, 3.7f}, {0, 0}, {20.5f, 3.6f, 3.5f}},    // the top is tested first
      {{-7.5f, -1.5f}, {0, 0}, {-7.5f, -1.4f, 0.5f}},  // then the bottom
      {{0, 3.5f}, {0, 1}, {0, 3.6f, 5.5f}},            // on the edge is inside
      {{-7, -1.2f}, {-1, 0}, {-7.1f, -1.2f, 0.8f}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.from.x << "," << c.from.y);
    Axis("Horizontal", c.input.x);
    Axis("Vertical", c.input.y);
    // This step lets the stick be read; Place then undoes any movement it caused, so that the next
    // step starts from the exact point.
    Step();
    Place(c.from.x, c.from.y);
    Step();
    EXPECT_NEAR(At().x, c.to.x, 1e-4f);
    EXPECT_NEAR(At().y, c.to.y, 1e-4f);
    EXPECT_NEAR(At().z, c.to.z, 1e-4f);
  }
}

TEST_F(PlayerTest, StandsStillOutsidePlaying) {
  OpenPlaying();
  Axis("Horizontal", 1);
  Step();
  Stage()->stageState = StageState::Wait;
  const Vec3 at = At();
  Step(20);
  EXPECT_EQ(At(), at);
}

TEST_F(PlayerTest, HoldingSpaceThrowsInTheWeaponsRhythm) {
  WriteThrowingModel();
  OpenPlaying();
  Press(Key::kSpace);
  Step();
  ASSERT_EQ(Player()->playerState, PlayerState::Attack);
  EXPECT_EQ(Count("Fire Weapon: Spear"), 1);
  const double start = engine.clock().Time();
  // When each projectile first shows, frame by frame.
  std::vector<double> thrown;
  std::vector<ObjectRef> seen;
  // The limit counts from start, so the second call goes on from 2.5 to 5 s and would catch a
  // throw made after the release.
  auto watch = [&](double until) {
    while (engine.clock().Time() < start + until) {
      Step();
      for (ObjectRef o : engine.RootObjects()) {
        if (o->Name() != "Spear_0" || std::find(seen.begin(), seen.end(), o) != seen.end()) continue;
        seen.push_back(o);
        thrown.push_back(engine.clock().Time() - start);
        EXPECT_FLOAT_EQ(o->Rotation(), 0);
        EXPECT_FALSE(o->Parent());
      }
    }
  };
  watch(2.5);
  Release(Key::kSpace);
  watch(5);
  ASSERT_EQ(thrown.size(), 3u);
  // Throws are expected at 0.1, 1.1 and 2.1 s: the clip's release point plus one weapon delay of 1
  // s after another. The tolerance is a frame and a half.
  for (size_t i = 0; i < thrown.size(); ++i) EXPECT_NEAR(thrown[i], 0.1 + static_cast<double>(i), 0.03);
  EXPECT_EQ(Player()->playerState, PlayerState::Idle);
  EXPECT_EQ(Count("Fire Weapon: Spear"), 1);

  Player()->FireBullet();
  ObjectRef made = engine.RootObjects().back();
  EXPECT_EQ(made->Name(), "Spear_0");
  EXPECT_EQ(made->Position(), Player()->firePoint->Position());
}

// The art's attacks throw part-way in (the Hunter's at 0.198 s of 0.45 s) and every trigger
// starts the attack again: a weapon quicker than its attack throws only if the attack keeps up.
struct Cadence {
  float wDelay;
  float speed;  // of the attack animation
};

class FireCadenceTest : public PlayerTest, public ::testing::WithParamInterface<Cadence> {
 protected:
  // The base constructor has already set 0.02; this one runs after it and so takes effect.
  FireCadenceTest() { engine.clock().UseFixedFrameTime(1.0 / 60); }
};

TEST_P(FireCadenceTest, WeaponsOfAnyDelayThrowAtTheirCadence) {
  const Cadence c = GetParam();
  tables.weapons[0].wDelay = c.wDelay;
  // Attack has a transition to itself on isFire, so a shot that comes early restarts the clip. At
  // normal speed a delay of 0.1 s would restart it before the release at 0.198 s each time, and
  // nothing would be thrown; at 4.5 times the speed the release comes after 0.044 s.
  WriteText("Objects/Player/Hero_0/Controller",
            R"({"default": "Walk",
                "states": [{"name": "Walk", "clip": "Objects/Player/Hero_0/Walk"},
                           {"name": "Attack", "clip": "Objects/Player/Hero_0/Attack", "loop": false}],
                "transitions": [{"from": "Walk", "to": "Attack", "trigger": "isFire"},
                                {"from": "Attack", "to": "Attack", "trigger": "isFire"},
                                {"from": "Attack", "to": "Walk"}]})");
  WriteText("Objects/Player/Hero_0/Walk", R"({"duration": 0.8})");
  WriteText("Objects/Player/Hero_0/Attack",
            R"({"duration": 0.45, "events": [{"time": 0.198, "name": "PlayEffectSound", "int": 0}]})");
  OpenPlaying();
  Press(Key::kSpace);
  Step();
  const double start = engine.clock().Time();
  std::vector<ObjectRef> seen;
  while (engine.clock().Time() < start + 2.5) {
    Step();
    const Ref<anim::Animator>& animator = Player()->playerAnimator;
    EXPECT_FLOAT_EQ(animator->Speed(), animator->CurrentState() == "Attack" ? c.speed : 1.0f);
    for (ObjectRef o : engine.RootObjects()) {
      if (o->Name() == "Spear_0" && std::find(seen.begin(), seen.end(), o) == seen.end()) seen.push_back(o);
    }
  }
  // One throw per wDelay, the first at once; a wait ends on a frame, so each may come a frame late.
  const double frame = 1.0 / 60;
  // For a delay of 0.1 s the bounds are 25 and 21 throws: 2.5 / 0.1, and 2.5 / 0.1167 rounded
  // down.
  EXPECT_LE(seen.size(), static_cast<size_t>(std::ceil(2.5 / c.wDelay)));
  EXPECT_GE(seen.size(), static_cast<size_t>(std::floor(2.5 / (c.wDelay + frame))));
}

// The expected speed is 0.45 / wDelay but not below 1: a delay of 0.15 gives 3, while 0.5 would
// give 0.9 and stays at 1.
INSTANTIATE_TEST_SUITE_P(Delays, FireCadenceTest,
                         ::testing::Values(Cadence{0.1f, 4.5f}, Cadence{0.15f, 3}, Cadence{0.3f, 1.5f},
                                           Cadence{0.45f, 1}, Cadence{0.5f, 1}, Cadence{1, 1}),
                         [](const auto& info) {
                           // Test names take no dot, so the delay is written in hundredths. Adding
                           // 0.5 rounds instead of cutting off, and 0.15 becomes Delay15cs.
                           return "Delay" + std::to_string(static_cast<int>(info.param.wDelay * 100 + 0.5f)) +
                                  "cs";
                         });

TEST_F(PlayerTest, AProjectileFliesRightAndGoesAfterItsFlight) {
  OpenPlaying();
  Stage()->stageState = StageState::Wait;  // it flies in any state
  Player()->FireBullet();
  ObjectRef projectile = engine.RootObjects().back();
  const float x = projectile->Position().x;
  Step(10);
  EXPECT_NEAR(projectile->Position().x - x, 3.0f, 1e-4f);
  // The projectile is now 0.75 s old and still flying; after the next wait it is 0.95 s old and
  // gone.
  StepSeconds(0.55);
  EXPECT_TRUE(projectile);
  StepSeconds(0.2);
  EXPECT_FALSE(projectile);
}

TEST_F(PlayerTest, AProjectileHurtsTheFirstEnemyItMeetsByTheCharactersPower) {
  OpenPlaying();
  Vec3 from = Player()->firePoint->Position();
  // The second enemy stands half a unit behind the first. In 15 frames a projectile covers 4.5
  // units and would pass both, so the untouched 20 shows that it ended at the first.
  Ref<EnemyController> near = Spawn(0, 0, {from.x + 2, from.y, 3});
  Ref<EnemyController> far = Spawn(1, 0, {from.x + 2.5f, from.y, 3});
  Player()->charData.cPower = 7;  // read at the hit
  Player()->FireBullet();
  ObjectRef projectile = engine.RootObjects().back();
  Step(15);
  EXPECT_FALSE(projectile);
  EXPECT_EQ(Count("Hit: Enemy"), 1);
  EXPECT_FLOAT_EQ(near->enemyData.eHealth, 13);
  EXPECT_FLOAT_EQ(far->enemyData.eHealth, 20);
  ASSERT_TRUE(engine.Find("HitEffect"));
}

TEST_F(PlayerTest, NoAttackStartsOutsidePlayingOrDuringRecovery) {
  OpenPlaying();
  Stage()->stageState = StageState::Wait;
  Player()->StartAttack();
  EXPECT_EQ(Player()->playerState, PlayerState::Idle);
  Stage()->stageState = StageState::Playing;
  Player()->GetDamage(1);
  Player()->StartAttack();
  EXPECT_EQ(Player()->playerState, PlayerState::Crash);
  EXPECT_FALSE(Logged("Fire Weapon: Spear"));
}

TEST_F(PlayerTest, AHitCountsOnceThenTheRecoveryIgnoresHits) {
  OpenPlaying();
  Player()->GetDamage(5);
  Player()->GetDamage(5);  // the same frame
  EXPECT_FLOAT_EQ(Player()->charData.cHealth, 45);
  EXPECT_EQ(Count("Player Health: 45"), 1);
  EXPECT_EQ(Player()->playerState, PlayerState::Crash);
  // Recovery is still on at 0.45 s and over by 0.55 s, so the hit here costs nothing and the later
  // one takes 45 to 42.5.
  StepSeconds(0.45);
  Player()->GetDamage(5);
  EXPECT_FLOAT_EQ(Player()->charData.cHealth, 45);
  StepSeconds(0.1);
  EXPECT_TRUE(Logged("Crash time is finished"));
  EXPECT_EQ(Player()->playerState, PlayerState::Idle);
  Player()->GetDamage(2.5f);
  EXPECT_TRUE(Logged("Player Health: 42.5"));
}

TEST_F(PlayerTest, AHitWhileFiringKeepsTheThrowsGoingAndRecoveryEndsInIdle) {
  OpenPlaying();
  Press(Key::kSpace);
  Step();
  // The handle is taken before the hit, to prove that the same sequence runs on. While the key is
  // held, a state of Crash or Idle therefore does not mean that the throws have stopped.
  SequenceHandle firing = Player()->fireSequence;
  Player()->GetDamage(5);
  EXPECT_EQ(Player()->playerState, PlayerState::Crash);
  StepSeconds(0.6);
  EXPECT_TRUE(engine.IsRunning(firing));
  EXPECT_EQ(Player()->playerState, PlayerState::Idle);
}

TEST_F(PlayerTest, ReleasingTheAttackEndsTheRecovery) {
  OpenPlaying();
  Press(Key::kSpace);
  Step();
  Player()->GetDamage(5);
  // Letting go sets Idle and ends the protection with it, so a second hit one frame later counts:
  // 50 - 5 - 5 = 40.
  Release(Key::kSpace);
  Step();
  EXPECT_EQ(Player()->playerState, PlayerState::Idle);
  Player()->GetDamage(5);
  EXPECT_FLOAT_EQ(Player()->charData.cHealth, 40);
}

TEST_F(PlayerTest, DeathSetsGameOverOnce) {
  tables.chars[0].cHealth = 10;
  OpenPlaying();
  Press(Key::kSpace);
  Step();
  Player()->GetDamage(10);
  EXPECT_EQ(Player()->playerState, PlayerState::Die);
  EXPECT_EQ(Stage()->stageState, StageState::GameOver);
  EXPECT_TRUE(Logged("Player Health: 0"));
  // The stage acts on GameOver in this frame and moves on to Wait. A second death that set
  // GameOver again would show as a change from Wait.
  Step();
  ASSERT_EQ(Stage()->stageState, StageState::Wait);
  Player()->PlayerDead();
  Player()->GetDamage(10);
  EXPECT_EQ(Count("Game is over"), 1);
  EXPECT_EQ(Stage()->stageState, StageState::Wait);
  // A release during recovery sets Idle, but after death it must not. The further second leaves
  // time for anything delayed to run, and the stage must still be waiting.
  Release(Key::kSpace);
  Step();
  EXPECT_EQ(Player()->playerState, PlayerState::Die);
  StepSeconds(1);
  EXPECT_EQ(Stage()->stageState, StageState::Wait);
}

TEST_F(PlayerTest, TheSkillBecomesUsableAfterItsDelay) {
  tables.weapons[0].wSuperDelay = 2;
  OpenPlaying();
  EXPECT_FALSE(Stage()->skillBtn->Usable());
  StepSeconds(1.8);
  EXPECT_FALSE(Stage()->skillBtn->Usable());
  StepSeconds(0.3);
  EXPECT_TRUE(Stage()->skillBtn->Usable());
}

TEST_F(PlayerTest, FootstepsOnlyWhileWalkingInPlay) {
  // No frame is stepped once the scene is open, so the counts below change through PlayEffectSound
  // and Stop and not through clips running out.
  WriteWav(Root() / "Audio/footstep.wav", 1.0);
  WriteWav(Root() / "Audio/throw.wav", 1.0);
  WriteWav(Root() / "Audio/EnemyAttack.wav", 1.0);
  engine.AddSystem<AudioSystem>(engine, true);
  OpenPlaying();
  Ref<CharAniController> model = Player()->playerTransform->GetComponent<CharAniController>();
  ASSERT_TRUE(model && model->audioSource);
  struct Case {
    bool attacking;
    StageState state;
    int sounds;
  };
  for (Case c : {Case{false, StageState::Playing, 1}, Case{true, StageState::Playing, 0},
                 Case{false, StageState::Wait, 0}, Case{false, StageState::Pause, 0}}) {
    SCOPED_TRACE(static_cast<int>(c.state));
    model->audioSource->Stop();
    model->isAttacking = c.attacking;
    Stage()->stageState = c.state;
    model->PlayEffectSound(1);
    EXPECT_EQ(model->audioSource->OneShotsPlaying(), c.sounds);
  }
  model->audioSource->Stop();
  // The stage is still in Pause from the last case, yet not everything is held back as footsteps
  // are: these two calls add one sound between them.
  model->PlayEffectSound(2);
  model->PlayEffectSound(7);
  EXPECT_EQ(model->audioSource->OneShotsPlaying(), 1);
  // The throw's sound releases a projectile too.
  model->PlayEffectSound(0);
  EXPECT_EQ(model->audioSource->OneShotsPlaying(), 2);
  EXPECT_EQ(Projectiles(), 1);
  // The attack animation's own events mark it.
  engine.SendMessage(Player()->playerTransform, "StartAttack");
  EXPECT_TRUE(model->isAttacking);
  engine.SendMessage(Player()->playerTransform, "StopAttack");
  EXPECT_FALSE(model->isAttacking);
}

TEST_F(PlayerTest, AProjectileFliesOnThroughWhatIsNoEnemy) {
  OpenPlaying();
  ObjectRef post = engine.CreateObject("Post");
  Vec3 from = Player()->firePoint->Position();
  // The post stands 1.5 units ahead in the projectile's path. Fifteen frames take the projectile
  // 4.5 units, so passing from.x + 4 means that it did not stop there.
  post->SetPosition({from.x + 1.5f, from.y, 3});
  post->AddComponent<BoxCollider>();
  Player()->FireBullet();
  ObjectRef projectile = engine.RootObjects().back();
  Step(15);
  EXPECT_EQ(Count("Hit: Post"), 1);
  ASSERT_TRUE(projectile);
  EXPECT_GT(projectile->Position().x, from.x + 4);
}

TEST_F(PlayerTest, ThreeHitsOfTwelveKillAnEnemyOfThirty) {
  tables.chars[0].cPower = 12;
  tables.enemy[0].eHealth = 30;
  tables.enemy[0].eSpeed = 0;
  OpenPlaying();
  Vec3 from = Player()->firePoint->Position();
  Ref<EnemyController> enemy = Spawn(0, 0, {from.x + 3, from.y, 3});
  // Health is not cut off at zero: the last hit leaves 6 - 12 = -6.
  for (float left : {18.0f, 6.0f, -6.0f}) {
    Player()->FireBullet();
    Step(15);
    EXPECT_FLOAT_EQ(enemy->enemyData.eHealth, left);
  }
  EXPECT_EQ(enemy->enemyState, EnemyState::Dead);
}

TEST_F(PlayerTest, TheSkillHurtsEveryEnemyOnceFromBehindTheCharacter) {
  tables.weapons[0].wSuperPower = 50;
  tables.weapons[0].wSuperDelay = 3;
  tables.enemy[0].eSpeed = 0;
  tables.enemy[0].eHealth = 50;
  tables.enemy[1].eSpeed = 0;
  tables.enemy[1].eHealth = 80;
  OpenPlaying();
  Place(3, 1);
  // One is ahead, one behind and one already dead. With power 50 the first falls from 50 to 0 and
  // the second keeps 80 - 50 = 30; the dead one gets no effect, hence two in all.
  Ref<EnemyController> weak = Spawn(0, 0, {15, 3, 5});
  Ref<EnemyController> strong = Spawn(1, 0, {-5, -1, 1});
  Ref<EnemyController> dead = Spawn(0, 0, {8, 0, 2});
  dead->EnemyDead();
  StepSeconds(3.1);
  ASSERT_TRUE(Stage()->skillBtn->Usable());

  Player()->SkillLaunch();
  EXPECT_FALSE(Stage()->skillBtn->Usable());
  ObjectRef skill = engine.RootObjects().back();
  ASSERT_EQ(skill->Name(), "Skill");
  EXPECT_EQ(skill->Position(), (Vec3{-2, 0, 1}));
  // One frame is enough for enemies 17 units ahead of the skill and 3 behind it, so the damage
  // does not wait for the skill to reach them.
  Step();
  EXPECT_EQ(weak->enemyState, EnemyState::Dead);
  EXPECT_FLOAT_EQ(strong->enemyData.eHealth, 30);
  int effects = 0;
  for (ObjectRef o : engine.RootObjects()) effects += o->Name() == "HitEffect";
  EXPECT_EQ(effects, 2);

  Ref<EnemyController> late = Spawn(0, 0, {10, 1, 3});
  const float x = skill->Position().x;
  Step(10);
  EXPECT_FLOAT_EQ(late->enemyData.eHealth, 50);
  EXPECT_NEAR(skill->Position().x - x, 1.0f, 1e-4f);
  // About 2.8 s have passed since the launch after this wait and 3.1 s after the next, on either
  // side of the delay of 3. The skill object outlives the recharge and is gone by 4.1 s.
  StepSeconds(2.6);
  EXPECT_FALSE(Stage()->skillBtn->Usable());
  StepSeconds(0.3);
  EXPECT_TRUE(Stage()->skillBtn->Usable());
  EXPECT_TRUE(skill);
  StepSeconds(1);
  EXPECT_FALSE(skill);
}

}  // namespace
}  // namespace ak::test
