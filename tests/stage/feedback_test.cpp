// What a hit, a death and the building's damage look and sound like: the flash, the number,
// the shake, the dust and fade, the cue sounds and the health bars that always show.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "platform/audio/audio_source.h"
#include "platform/audio/audio_system.h"
#include "platform/render/sprite_renderer.h"
#include "platform/ui/label.h"
#include "stage/arch_controller.h"
#include "stage/camera_shake.h"
#include "stage/damage_number.h"
#include "stage/enemy_feedback.h"
#include "stage/profile_controller.h"
#include "stage/stage_sounds.h"
#include "tests/platform/audio/wav_writer.h"
#include "tests/stage/stage_fixture.h"

namespace ak::test {
namespace {

// Hurts and kills enemies, the building and the character in the open stage scene, then reads the
// result from the scene itself: renderer colours, objects found by name, the camera's position,
// slider values and the number of one-shot sounds. The constructor names the table rows before a
// test opens the scene. A check with no step before it holds what the call does at once; one after
// a step or a wait holds what the frames do. Waits add up within a test, so changing one shifts
// the checks after it.
class FeedbackTest : public StageTest {
 protected:
  static constexpr Vec3 kClear{10, 1, 3};

  // The figures' own drawings, under the fixture's tables.
  FeedbackTest() {
    const char* source = std::getenv("AK_SOURCE_DIR");
    if (source) engine.resources().SetRoot(std::filesystem::path(source) / "assets");
    engine.resources().AddOverlay(Root());
    tables.enemy[0].eName = "Raider";
    tables.enemy[1].eName = "Runner";
    tables.enemy[3].eName = "Mammoth";
    tables.chars[0].cName = "Hunter";
  }

  // Collects depth first: an object's own renderers come before those of its children. The lambda
  // is held in a std::function because it has to call itself. It does not ask whether a child is
  // active, so hidden parts can be among the result.
  std::vector<Ref<SpriteRenderer>> Parts(SceneObject& o) {
    std::vector<Ref<SpriteRenderer>> out;
    std::function<void(SceneObject&)> walk = [&](SceneObject& x) {
      for (const Ref<SpriteRenderer>& r : x.GetComponents<SpriteRenderer>()) out.push_back(r);
      for (int i = 0; i < x.ChildCount(); ++i) walk(*x.Child(i));
    };
    walk(o);
    return out;
  }
  // Looks at root objects only and leaves out those already marked for destruction, so an effect
  // stops counting as soon as its end is decided.
  std::vector<ObjectRef> Named(const std::string& name) {
    std::vector<ObjectRef> out;
    for (ObjectRef o : engine.RootObjects()) {
      if (o->Name() == name && !o->IsDestroying()) out.push_back(o);
    }
    return out;
  }
  SceneObject& Camera() { return *engine.Find("Main Camera"); }
};

TEST_F(FeedbackTest, AHitFlashesTheFigureAndThrowsUpTheDamage) {
  OpenPlaying();
  Stage()->stageState = StageState::Wait;  // it stands where it is put
  Ref<EnemyController> e = Spawn(0, 0, kClear);
  Step();
  std::vector<Ref<SpriteRenderer>> parts = Parts(*e->enemyTransform);
  ASSERT_FALSE(parts.empty());
  e->GetDamage(6, {10.2f, 1.1f, 0});
  for (const Ref<SpriteRenderer>& p : parts) EXPECT_EQ(p->GetColor(), EnemyFeedback::kFlashTint);
  std::vector<ObjectRef> numbers = Named("DamageNumber");
  ASSERT_EQ(numbers.size(), 1u);
  EXPECT_EQ(numbers[0]->GetComponentInChildren<ui::Label>()->Text(), "6");
  EXPECT_GT(numbers[0]->GetComponentInChildren<ui::Label>()->OutlineWidth(), 0);
  const float startY = numbers[0]->Position().y;
  EXPECT_GT(startY, kClear.y);  // above the enemy's middle

  StepSeconds(0.2);
  for (const Ref<SpriteRenderer>& p : parts) EXPECT_EQ(p->GetColor(), Color::White());
  EXPECT_GT(numbers[0]->Position().y, startY);  // rising

  // The first number is still rising, so this makes two, with the newer one last. Whole damage is
  // written without decimals: 6 reads "6", while 2.5 keeps its fraction.
  e->GetDamage(2.5f, {10.2f, 1.1f, 0});
  ASSERT_EQ(Named("DamageNumber").size(), 2u);
  EXPECT_EQ(Named("DamageNumber")[1]->GetComponentInChildren<ui::Label>()->Text(), "2.5");
  // Counted from the second hit, so the first number, 0.2 s older, has run out as well.
  StepSeconds(DamageNumber::kLife + 0.05);
  EXPECT_FALSE(numbers[0]);
  EXPECT_EQ(Named("DamageNumber").size(), 0u);
}

TEST_F(FeedbackTest, ADeathRaisesDustHidesTheBarAndFadesTheFigureBeforeItGoes) {
  OpenPlaying();
  Ref<EnemyController> e = Spawn(0, 0, kClear);
  Step();
  ObjectRef root = e->Object();
  ObjectRef bar = root->Child(0);
  ASSERT_TRUE(bar->ActiveSelf());
  std::vector<Ref<SpriteRenderer>> parts = Parts(*e->enemyTransform);
  e->GetDamage(100, root->Position());
  EXPECT_EQ(e->enemyState, EnemyState::Dead);
  EXPECT_FALSE(bar->ActiveSelf());
  EXPECT_EQ(Named("Dust").size(), 1u);
  StepSeconds(0.45);  // the fall plays whole
  for (const Ref<SpriteRenderer>& p : parts) EXPECT_EQ(p->GetColor().a, 1);
  // At 0.95 s after the death the figure is nearly clear, and by 1.05 s the whole object is gone.
  // A slower fade would be cut off by the removal.
  StepSeconds(0.5);
  for (const Ref<SpriteRenderer>& p : parts) EXPECT_LE(p->GetColor().a, 0.1f);
  StepSeconds(0.1);
  EXPECT_FALSE(root);
  EXPECT_EQ(Named("Dust").size(), 0u);
}

TEST_F(FeedbackTest, ABossHitShakesTheCameraAndTheShakeLeavesItWhereTheFollowPutIt) {
  OpenPlaying();
  Stage()->stageState = StageState::Wait;
  const Vec3 rest = Camera().Position();
  Ref<EnemyController> normal = Spawn(0, 0, kClear);
  normal->GetDamage(1, kClear);
  Step(3);
  EXPECT_EQ(Camera().Position(), rest);  // a plain enemy's hit does not shake

  // Row 3 takes the same damage of 1 as row 0 did above, so the kind of enemy decides about the
  // shake and not the size of the hit.
  Ref<EnemyController> boss = Spawn(3, 0, {12, 1, 3});
  boss->GetDamage(1, {12, 1, 0});
  float moved = 0;
  // The peak over ten frames is kept, because a single frame's offset may happen to be near zero.
  // The shake has to stay out of z, which is compared exactly.
  for (int i = 0; i < 10; ++i) {
    Step();
    const Vec3 p = Camera().Position();
    moved = std::max(moved, std::hypot(p.x - rest.x, p.y - rest.y));
    EXPECT_EQ(p.z, rest.z);
  }
  EXPECT_GT(moved, 0.01f);
  EXPECT_LT(moved, 0.3f);  // small: the fight stays in view
  StepSeconds(0.5);
  EXPECT_FALSE(Camera().GetComponent<CameraShake>()->Shaking());
  EXPECT_NEAR(Camera().Position().x, rest.x, 1e-5f);
  EXPECT_NEAR(Camera().Position().y, rest.y, 1e-5f);
}

TEST_F(FeedbackTest, TheShakeRidesOnTheFollowWithoutDrift) {
  OpenPlaying();
  SceneObject& player = PlayerObject();
  Stage()->stageState = StageState::Wait;
  player.SetPosition({4, 1, 3});
  Step(120);  // the follow glides over and settles
  ASSERT_NEAR(Camera().Position().x, 4, 1e-4f);
  const float y = Camera().Position().y;
  CameraShake::ShakeMain(0.2f, 0.4f);
  // The player goes from x 4 to 5.45 in this loop. If the shake's offset leaked into the place the
  // follow works from, the camera would settle beside the player instead of on it.
  for (int i = 0; i < 30; ++i) {
    player.SetPosition({4 + 0.05f * static_cast<float>(i), 1, 3});  // the follow moves it on
    Step();
  }
  Step(120);  // the shake is over; what is left is the follow's own place
  EXPECT_NEAR(Camera().Position().x, player.Position().x, 1e-4f);
  EXPECT_NEAR(Camera().Position().y, y, 1e-5f);
}

TEST_F(FeedbackTest, TheBuildingsHitShakesAndItsBarsShowItsHealth) {
  OpenPlaying();
  Ref<ArchController> arch = ArchController::Instance();
  Ref<ProfileController> profile = ProfileController::Instance();
  ASSERT_TRUE(arch->archHPSlider && profile->archHPBar && profile->playerHPBar);
  EXPECT_FLOAT_EQ(arch->archHPSlider->Normalized(), 1);
  // It walks into the building.
  Spawn(0, 0, engine.Find("Architecture")->Position() + Vec3{0.6f, 0, 0});
  // One enemy's contact costs the building 5 of its 100, and the log, both bars and the shake have
  // to show it within three frames.
  Step(3);
  ASSERT_TRUE(Logged("Architecture Health: 95"));
  EXPECT_TRUE(Camera().GetComponent<CameraShake>()->Shaking());
  EXPECT_FLOAT_EQ(arch->archHPSlider->Value(), 95);
  EXPECT_FLOAT_EQ(profile->archHPBar->Value(), 95);
  EXPECT_FLOAT_EQ(profile->archHPBar->Max(), 100);
  // The bar over the roof is on the building, in view with it.
  ObjectRef bar = arch->archHPSlider->Object();
  EXPECT_TRUE(bar->ActiveInHierarchy());
  EXPECT_GT(bar->Position().y, engine.Find("Architecture")->Position().y + 1);

  // The character's bar beside the portrait shows from the start, and follows every change.
  EXPECT_FLOAT_EQ(profile->playerHPBar->Value(), 50);
  EXPECT_FLOAT_EQ(profile->playerHPBar->Max(), 50);
  Player()->GetDamage(12);
  Step();
  EXPECT_FLOAT_EQ(profile->playerHPBar->Value(), 38);
  Player()->PlayerHPUpgrade();
  Step();
  EXPECT_FLOAT_EQ(profile->playerHPBar->Value(), 50);
  // The health is below zero and the building is destroyed before the step, so the profile's bar
  // has to cope with both: it shows 0, not -5.
  arch->archHealth = -5;  // fallen
  Engine::Current().Destroy(arch->Object());
  Step();
  EXPECT_FLOAT_EQ(profile->archHPBar->Value(), 0);
}

TEST_F(FeedbackTest, CuesSoundForHitDeathSkillWarningAndClearButACrowdIsOneSound) {
  // Half-second clips outlast the test, which runs little more than 0.4 s after the shot: 0.3, 0.1
  // and one frame. No cue ends on the way, so the counts below never fall as they go from 1 to 6.
  for (const char* clip :
       {StageSounds::kHit, StageSounds::kEnemyDeath, StageSounds::kSkill, StageSounds::kBossWarning,
        StageSounds::kStageClear, "Audio/Infinite Descent", "Audio/Mission Plausible"})
    WriteWav(Root() / (std::string(clip) + ".wav"), 0.5);
  engine.AddSystem<AudioSystem>(engine, true);
  tables.weapons[0].wSuperPower = 1;
  OpenPlaying();
  Ref<AudioSource> source = StageSounds::Instance()->object().GetComponent<AudioSource>();
  ASSERT_TRUE(source);
  auto playing = [&] { return source->OneShotsPlaying(); };

  // A projectile's hit, once it lands.
  Ref<EnemyController> e = Spawn(0, 0, PlayerObject().Position() + Vec3{2.5f, 0, 0});
  Stage()->stageState = StageState::Wait;
  Player()->weaponObj =
      std::make_shared<const ObjectTemplate>(*engine.templates().Find("Objects/Player/Spear_0"));
  Player()->FireBullet();
  StepSeconds(0.3);
  ASSERT_LT(e->enemyData.eHealth, 20);
  EXPECT_EQ(playing(), 1);

  e->EnemyDead();
  EXPECT_EQ(playing(), 2);
  // Five deaths in one moment are one more death sound, not five.
  for (int i = 0; i < 5; ++i) Spawn(1, 0, kClear + Vec3{static_cast<float>(i), 0, 0})->EnemyDead();
  EXPECT_EQ(playing(), 2);
  // After 0.1 s a death sounds again, so the limit is on deaths close together in time and not on
  // their number.
  StepSeconds(0.1);
  Spawn(1, 0, kClear)->EnemyDead();
  EXPECT_EQ(playing(), 3);

  Stage()->stageState = StageState::Playing;
  Stage()->ShowSkill();
  Step();
  EXPECT_EQ(playing(), 4);
  Stage()->SetBossWarningText(2);
  EXPECT_EQ(playing(), 5);
  Stage()->SetNextAge();
  EXPECT_EQ(playing(), 6);
  EXPECT_TRUE(Errors().empty()) << Errors().front();
}

}  // namespace
}  // namespace ak::test
