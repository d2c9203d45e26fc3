// Enemies: their copy of the row, bars, walk, attacks, damage, death and walking out.
#include <gtest/gtest.h>

#include <vector>

#include "platform/audio/audio_system.h"
#include "platform/physics/box_collider.h"
#include "stage/enemy_ani_controller.h"
#include "tests/platform/audio/wav_writer.h"
#include "tests/stage/stage_fixture.h"

namespace ak::test {
namespace {

// Tests here edit `tables` first, since OpenPlaying() comes after every such edit, then Spawn(row,
// level, position) and step the engine. Spawning at kClear keeps contacts out of a test that is
// about something else.
class EnemyTest : public StageTest {
 protected:
  // Far right of the character and the building, so nothing touches it.
  static constexpr Vec3 kClear{10, 1, 3};

  // Collects every health line with its log time, in log order, so a test can check both how many
  // blows landed and when.
  std::vector<std::pair<double, std::string>> HealthLines() const {
    std::vector<std::pair<double, std::string>> out;
    for (const auto& l : engine.log().Lines()) {
      if (l.message.starts_with("Player Health: ")) out.emplace_back(l.seconds, l.message);
    }
    return out;
  }
};

// Spawning folds the level into the enemy's own data: power gains 2 per level, health 2 and score
// 10, while experience stays as the row has it. Level 3 on this row gives 5 + 6 = 11 power, 20 + 6
// = 26 health and 100 + 30 = 130 score.
TEST_F(EnemyTest, CopiesItsRowWithTheLevelFolded) {
  tables.enemy[1].ePower = 5;
  tables.enemy[1].eHealth = 20;
  tables.enemy[1].eScore = 100;
  tables.enemy[1].eEXP = 15;
  OpenPlaying();
  struct Case {
    int level;
    float power, health;
    int score, exp;
  };
  // Level 3 comes before level 0 on purpose of order: if folding wrote back to the table, the
  // level 0 spawn would no longer read the plain 5, 20 and 100.
  for (Case c : {Case{3, 11, 26, 130, 15}, Case{0, 5, 20, 100, 15}, Case{1, 7, 22, 110, 15}}) {
    SCOPED_TRACE(c.level);
    Ref<EnemyController> e = Spawn(1, c.level, kClear);
    EXPECT_EQ(e->enemyData.eName, "E1");
    EXPECT_EQ(e->enemyData.eType, "Normal");
    EXPECT_FLOAT_EQ(e->enemyData.ePower, c.power);
    EXPECT_FLOAT_EQ(e->enemyData.eHealth, c.health);
    EXPECT_EQ(e->enemyData.eScore, c.score);
    EXPECT_EQ(e->enemyData.eEXP, c.exp);
    EXPECT_FLOAT_EQ(e->enemyData.eLevel, static_cast<float>(c.level));
    EXPECT_EQ(e->enemyState, EnemyState::Idle);
    e->enemyData.eHealth = -1;  // the enemy's own copy, never the table's row
  }
  const EnemyData& row = DataController::Instance()->enemyData[1];
  EXPECT_FLOAT_EQ(row.eHealth, 20);
  EXPECT_FLOAT_EQ(row.ePower, 5);
}

TEST_F(EnemyTest, BarAndModelByTableIndex) {
  OpenPlaying();
  for (int index = 0; index < 6; ++index) {
    SCOPED_TRACE(index);
    // The model and bar follow the row's index: rows 0 to 2 get the first slider and a canvas 2.0
    // above the root, rows 3 to 5 the second slider and 3.5.
    const bool boss = index >= 3;
    Ref<EnemyController> e = Spawn(index, 2, kClear);
    SceneObject& root = e->object();
    ASSERT_EQ(root.ChildCount(), 2);
    ASSERT_TRUE(e->enemyTransform);
    EXPECT_EQ(e->enemyTransform->Parent(), root.Ref());
    EXPECT_EQ(e->enemyTransform->Name(), "E" + std::to_string(index));
    EXPECT_FLOAT_EQ(e->enemyTransform->Position().x, kClear.x + 0.3f);
    EXPECT_FLOAT_EQ(e->enemyTransform->Position().y, kClear.y - 1.0f);
    EXPECT_TRUE(e->enemyAnimator);
    EXPECT_NE(root.Tag(), e->enemyTransform->Tag());

    SceneObject& canvas = *root.Child(0);
    EXPECT_EQ(e->enemyCanvas, canvas.GetComponent<ui::Canvas>());
    EXPECT_TRUE(e->enemyCanvas->GetCamera());
    EXPECT_FLOAT_EQ(canvas.Position().x, kClear.x);
    EXPECT_FLOAT_EQ(canvas.Position().y, kClear.y + (boss ? 3.5f : 2.0f));
    EXPECT_FLOAT_EQ(canvas.Position().z, kClear.z - 0.1f);
    SceneObject& chosen = *canvas.Child(boss ? 1 : 0);
    SceneObject& other = *canvas.Child(boss ? 0 : 1);
    EXPECT_EQ(e->enemyHPSlider, chosen.GetComponent<ui::Slider>());
    EXPECT_TRUE(chosen.ActiveSelf());
    EXPECT_FALSE(other.ActiveSelf());
    // The bar's range is the levelled health, not the row's: 20 + 2 x 2 = 24, and it starts full.
    EXPECT_FLOAT_EQ(e->enemyHPSlider->Max(), 24);
    EXPECT_FLOAT_EQ(e->enemyHPSlider->Value(), 24);
  }
}

TEST_F(EnemyTest, ARowTheTableLacksIsOneErrorLineAndNoModel) {
  OpenPlaying();
  Ref<EnemyController> first = Spawn(7, 0, kClear);
  Ref<EnemyController> second = Spawn(-1, 0, kClear);
  // Both spawns ask for a missing row, yet one error line covers them: the first is reported and
  // the later one stays silent.
  EXPECT_EQ(Count("table \"Data/Enemy\" has no row 7 (it has 6)"), 1);
  EXPECT_FALSE(Logged("table \"Data/Enemy\" has no row -1 (it has 6)"));
  // The one child left is the canvas; without a row no model is added, and the enemy must still
  // survive being stepped.
  EXPECT_EQ(first->object().ChildCount(), 1);
  EXPECT_FALSE(first->enemyTransform);
  Step(5);
  EXPECT_TRUE(second);
}

TEST_F(EnemyTest, DamageDownToZeroKills) {
  OpenPlaying();
  struct Case {
    float damage;
    EnemyState state;
    float health;
  };
  // With 20 health, 19 damage leaves 1 and the enemy lives, while exactly 20 already kills.
  // Overkill keeps its negative health of -5, but the bar stops at 0.
  for (Case c :
       {Case{19, EnemyState::Idle, 1}, Case{20, EnemyState::Dead, 0}, Case{25, EnemyState::Dead, -5}}) {
    SCOPED_TRACE(c.damage);
    Ref<EnemyController> e = Spawn(0, 0, kClear);
    e->GetDamage(c.damage, {10.5f, 1.5f, 42});
    EXPECT_EQ(e->enemyState, c.state);
    EXPECT_FLOAT_EQ(e->enemyData.eHealth, c.health);
    EXPECT_FLOAT_EQ(e->enemyHPSlider->Value(), std::max(c.health, 0.0f));
  }
  EXPECT_EQ(Count("E0: Dead"), 2);
}

TEST_F(EnemyTest, HitEffectAtTheHitForHalfASecond) {
  OpenPlaying();
  Ref<EnemyController> e = Spawn(0, 0, kClear);
  e->GetDamage(1, {10.5f, 1.5f, 42});
  ObjectRef effect = engine.Find("HitEffect");
  ASSERT_TRUE(effect);
  EXPECT_FLOAT_EQ(effect->Position().x, 10.5f);
  EXPECT_FLOAT_EQ(effect->Position().y, 1.5f);
  // The effect takes x and y from the hit but its depth from the enemy: 3 - 0.1 = 2.9, so the 42
  // passed in is ignored.
  EXPECT_FLOAT_EQ(effect->Position().z, kClear.z - 0.1f);
  EXPECT_FALSE(effect->Parent());
  StepSeconds(0.45);
  EXPECT_TRUE(effect);
  StepSeconds(0.1);
  EXPECT_FALSE(effect);
}

TEST_F(EnemyTest, AHitOnADeadEnemyChangesNothing) {
  OpenPlaying();
  Ref<EnemyController> e = Spawn(0, 0, kClear);
  e->EnemyDead();
  Step();
  e->GetDamage(5, {10, 1, 0});
  EXPECT_FALSE(engine.Find("HitEffect"));
  // Health was never lowered, because EnemyDead() was called directly. A value of 20 rather than
  // 15 shows that the dead state, not the health, turns the hit away.
  EXPECT_FLOAT_EQ(e->enemyData.eHealth, 20);
  EXPECT_EQ(Count("E0: Dead"), 1);
}

TEST_F(EnemyTest, WalksLeftOnlyWhilePlaying) {
  tables.enemy[0].eSpeed = 2;
  OpenPlaying();
  Ref<EnemyController> e = Spawn(0, 0, kClear);
  StepSeconds(1.0);  // 50 physics steps of 0.02 x 2
  // Speed 2 carries it 1.0 to the left in a second, or 0.02 a step over 50 steps, so the tolerance
  // forgives two steps more or fewer.
  EXPECT_NEAR(e->object().Position().x, kClear.x - 1.0f, 0.041f);
  EXPECT_FLOAT_EQ(e->object().Position().y, kClear.y);

  Stage()->stageState = StageState::Wait;
  float x = e->object().Position().x;
  StepSeconds(1.0);
  EXPECT_FLOAT_EQ(e->object().Position().x, x);

  Stage()->stageState = StageState::Playing;
  e->EnemyDead();
  x = e->object().Position().x;
  StepSeconds(0.5);
  EXPECT_FLOAT_EQ(e->object().Position().x, x);
}

TEST_F(EnemyTest, TouchingTheCharacterHitsAtOnceThenEveryDelay) {
  tables.enemy[0].eSpeed = 0.2f;
  OpenPlaying();
  Vec3 player = PlayerObject().Position();
  Ref<EnemyController> e = Spawn(0, 0, {player.x - 0.3f, player.y, player.z});
  const double start = engine.clock().Time();
  Step();
  EXPECT_EQ(e->enemyState, EnemyState::Attack);
  StepSeconds(2.5);
  auto hits = HealthLines();
  ASSERT_EQ(hits.size(), 3u);
  EXPECT_EQ(hits[0].second, "Player Health: 45");
  EXPECT_EQ(hits[2].second, "Player Health: 35");
  // The first blow lands on contact and the others a second apart, near 0, 1 and 2 seconds, which
  // is why 2.5 seconds holds exactly three: 50 falls to 45, 40 and 35.
  for (size_t i = 0; i < hits.size(); ++i) EXPECT_NEAR(hits[i].first - start, static_cast<double>(i), 0.05);
  // It walks on while it attacks.
  EXPECT_LT(e->object().Position().x, player.x - 0.3f - 0.2f);
}

TEST_F(EnemyTest, LeavingTheCharacterEndsTheAttack) {
  tables.enemy[0].eSpeed = 0.2f;
  OpenPlaying();
  Vec3 player = PlayerObject().Position();
  Ref<EnemyController> e = Spawn(0, 0, {player.x - 0.3f, player.y, player.z});
  Step();
  ASSERT_EQ(e->enemyState, EnemyState::Attack);
  PlayerObject().SetPosition({player.x + 5, player.y, player.z});
  Step(2);
  EXPECT_EQ(e->enemyState, EnemyState::Idle);
  // Two seconds is long enough for further blows had the attack gone on; the single health line is
  // the one from first contact.
  StepSeconds(2);
  EXPECT_EQ(HealthLines().size(), 1u);
}

TEST_F(EnemyTest, NoAttacksOnADeadCharacter) {
  tables.chars[0].cRecovery = 0.05f;
  tables.enemy[0].eSpeed = 0;
  OpenPlaying();
  Vec3 player = PlayerObject().Position();
  Ref<EnemyController> attacking = Spawn(0, 0, {player.x - 0.3f, player.y, player.z});
  Step();
  ASSERT_EQ(attacking->enemyState, EnemyState::Attack);
  StepSeconds(0.2);
  Player()->GetDamage(100);
  ASSERT_EQ(Player()->playerState, PlayerState::Die);
  Step();
  EXPECT_EQ(attacking->enemyState, EnemyState::Idle);

  // An enemy arriving after the death must not start attacking either, even though it spawns
  // within touching distance.
  Ref<EnemyController> late = Spawn(1, 0, {player.x - 0.3f, player.y, player.z});
  StepSeconds(2);
  EXPECT_EQ(late->enemyState, EnemyState::Idle);
  EXPECT_EQ(attacking->enemyState, EnemyState::Idle);
  EXPECT_EQ(HealthLines().size(), 2u);  // the first touch and the fatal blow
}

TEST_F(EnemyTest, WalkingOutCostsTheCharacterTenAndAwardsNothing) {
  tables.enemy[0].eSpeed = 5;
  OpenPlaying();
  Ref<EnemyController> e = Spawn(0, 0, {-9.96f, 1, 3});
  ObjectRef root = e->Object();
  Step(2);
  // `root` turns false once the object is destroyed, so it can be tested safely after the enemy
  // has gone.
  EXPECT_FALSE(root);
  EXPECT_EQ(Count("E0: OUT"), 1);
  EXPECT_TRUE(Logged("Player Health: 40"));
  EXPECT_FALSE(Logged("E0: Dead"));
  EXPECT_EQ(Player()->playerData.GameScore, 0);
  EXPECT_EQ(Stage()->stageState, StageState::Playing);
}

TEST_F(EnemyTest, ABossThatWalksOutStillEndsItsAge) {
  tables.enemy[3].eSpeed = 5;
  OpenPlaying();
  Spawn(3, 0, {-9.96f, 1, 3});
  Step();
  EXPECT_EQ(Count("E3: OUT"), 1);
  EXPECT_TRUE(Logged("Player Health: 40"));
  EXPECT_EQ(Player()->playerData.GameScore, 0);
  // The age change shows up a little after the walk-out, so it gets two more steps.
  Step(2);
  EXPECT_TRUE(Logged("Your Age: 1"));
}

TEST_F(EnemyTest, ABossWhoseWalkOutKillsTheCharacterEndsTheRunNotTheAge) {
  tables.enemy[3].eSpeed = 5;
  OpenPlaying();
  Player()->GetDamage(45);
  // Lets the Crash state from the first blow pass before the boss walks out. The limit of 600
  // steps keeps a character stuck in that state from hanging the test. It has 50 - 45 = 5 health
  // left, so losing ten is fatal.
  for (int i = 0; i < 600 && Player()->playerState == PlayerState::Crash; ++i) Step();
  Spawn(3, 0, {-9.96f, 1, 3});
  Step();
  EXPECT_EQ(Count("E3: OUT"), 1);
  EXPECT_EQ(Player()->playerState, PlayerState::Die);
  StepSeconds(5);
  EXPECT_EQ(Count("Game is over"), 1);
  EXPECT_FALSE(Logged("Your Age: 1"));
  EXPECT_EQ(Stage()->stageState, StageState::Wait);
}

TEST_F(EnemyTest, EnemiesDoNotTouchEachOther) {
  tables.enemy[0].eSpeed = 0;
  OpenPlaying();
  PhysicsSystem* physics = engine.GetSystem<PhysicsSystem>();
  // Touches already present in the scene are counted first, so only new ones made by the crowd
  // would change the result.
  const size_t before = physics->TouchCount();
  for (int i = 0; i < 5; ++i) Spawn(0, 0, {kClear.x + 0.1f * static_cast<float>(i), kClear.y, kClear.z});
  Step(3);
  // Guards against an empty pass: with no bodies in the physics world, the touch count would be
  // unchanged anyway.
  EXPECT_GE(physics->BodyCount(), 5u);
  EXPECT_EQ(physics->TouchCount(), before);
}

TEST_F(EnemyTest, OnlyABossClearsTheAge) {
  OpenPlaying();
  struct Case {
    int index;
    const char* type;
    bool clears;
  };
  // The enemy's own eType decides, not its index: row 4 stops clearing the age once its type is
  // overwritten, and a lowercase "boss" on row 0 does not count.
  for (Case c : {Case{3, nullptr, true}, Case{5, nullptr, true}, Case{4, "Crazy", false},
                 Case{0, nullptr, false}, Case{0, "boss", false}}) {
    SCOPED_TRACE(c.index);
    // A clearing case leaves the stage in Clear, which would spoil the next case's check.
    Stage()->stageState = StageState::Playing;
    Ref<EnemyController> e = Spawn(c.index, 0, kClear);
    if (c.type) e->enemyData.eType = c.type;
    e->EnemyDead();
    EXPECT_EQ(Stage()->stageState == StageState::Clear, c.clears);
  }
}

TEST_F(EnemyTest, DyingTwiceAwardsTwiceAndGoesASecondLater) {
  OpenPlaying();
  Ref<EnemyController> e = Spawn(0, 2, kClear);
  ObjectRef root = e->Object();
  e->EnemyDead();
  EXPECT_FALSE(root->GetComponent<BoxCollider>()->Enabled());
  e->EnemyDead();
  EXPECT_EQ(Count("E0: Dead"), 2);
  // Each call pays out in full: 2 x (100 + 2 x 10) = 240 score and 2 x 15 = 30 experience.
  EXPECT_EQ(Player()->playerData.GameScore, 240);
  EXPECT_EQ(Player()->playerData.EXP, 30);
  // The collider goes off at once but the object stays for about a second: still there at 0.9,
  // gone by 1.1.
  StepSeconds(0.9);
  EXPECT_TRUE(root);
  StepSeconds(0.2);
  EXPECT_FALSE(root);
}

TEST_F(EnemyTest, TheImpactSoundPlaysForEventZeroOnly) {
  WriteWav(Root() / "Audio/rock_hit.wav", 1.0);
  engine.AddSystem<AudioSystem>(engine, true);
  OpenPlaying();
  Ref<EnemyController> e = Spawn(0, 0, kClear);
  Step();
  EXPECT_TRUE(Logged("Enemy is ready"));
  Ref<EnemyAniController> sounds = e->enemyTransform->GetComponent<EnemyAniController>();
  ASSERT_TRUE(sounds && sounds->audioSource);
  for (int index : {1, 2, -1}) sounds->PlayEffectSound(index);
  EXPECT_EQ(sounds->audioSource->OneShotsPlaying(), 0);
  // Events reach it by name, as the model's clips send them.
  engine.SendMessage(e->enemyTransform, "PlayEffectSound", 0);
  EXPECT_EQ(sounds->audioSource->OneShotsPlaying(), 1);
}

}  // namespace
}  // namespace ak::test
