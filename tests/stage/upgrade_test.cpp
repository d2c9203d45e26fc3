// The level-up choices as the character takes them: power for good, or full health now.
#include <gtest/gtest.h>

#include "stage/profile_controller.h"
#include "stage/upgrade_controller.h"
#include "tests/stage/stage_fixture.h"

namespace ak::test {
namespace {

// Drives a level-up from the kill that triggers it to the button click that settles it, then
// checks what changed on the player, the labels and the effect objects. Table edits come before
// OpenPlaying, and ReachThreshold must run before a test uses the upgrade buttons. Both choices
// close out the experience at 0, but only power raises the level.
class UpgradeTest : public StageTest {
 protected:
  // One kill is enough: 130 passes the threshold of 100 by 30, a surplus that shows whether the
  // remainder carries over.
  UpgradeTest() { tables.enemy[0].eEXP = 130; }
  // The group shows at the kill that reaches the threshold (100 in the first wave).
  void ReachThreshold() {
    Ref<UpgradeController> group = Stage()->upgradeGroup->GetComponent<UpgradeController>();
    ASSERT_TRUE(group);
    Ref<EnemyController> e = Spawn(0, 0, {10, 1, 3});
    e->EnemyDead();
    ASSERT_TRUE(Stage()->upgradeGroup->ActiveSelf());
    // The buttons are checked only after a frame has run with the group active.
    Step();
    ASSERT_TRUE(group->powUPBtn && group->hpUPBtn);
    upgrade = group;
  }
  // Searches the player's direct children only; the first match wins, and an empty reference means
  // none has that name.
  ObjectRef Effect(const char* name) {
    SceneObject& player = PlayerObject();
    for (int i = 0; i < player.ChildCount(); ++i) {
      if (player.Child(i)->Name() == name) return player.Child(i);
    }
    return {};
  }

  Ref<UpgradeController> upgrade;
};

TEST_F(UpgradeTest, APowerUpgradeRaisesTheLevelAndKeepsTheHealth) {
  OpenPlaying();
  Player()->GetDamage(8);
  ReachThreshold();
  EXPECT_EQ(Player()->playerData.EXP, 130);
  upgrade->powUPBtn->Click();
  EXPECT_TRUE(Logged("Selected Power Upgrade"));
  EXPECT_TRUE(Logged("Player Power UP!!"));
  EXPECT_EQ(Player()->playerData.Level, 1);
  // The label counts from one while Level counts from zero, so Level 1 reads LV.2.
  EXPECT_EQ(ProfileController::Instance()->levelText->Text(), "LV.2");
  EXPECT_FLOAT_EQ(Player()->charData.cPower, 13);
  EXPECT_FLOAT_EQ(Player()->charData.cHealth, 42);
  EXPECT_EQ(Player()->playerData.EXP, 0);  // the surplus is lost
  EXPECT_FALSE(Stage()->upgradeGroup->ActiveSelf());

  ObjectRef effect = Effect("PowerUp");
  ASSERT_TRUE(effect);
  Vec3 at = PlayerObject().Position();
  EXPECT_NEAR(effect->Position().y, at.y + 0.2f, 1e-5f);
  EXPECT_NEAR(effect->Position().z, at.z - 0.1f, 1e-5f);
  // The reference taken above turns empty once the effect is destroyed, which must happen within
  // 1.1 seconds.
  StepSeconds(1.1);
  EXPECT_FALSE(effect);
}

TEST_F(UpgradeTest, AHealthUpgradeRestoresTheAgesHealthAndLeavesTheLevel) {
  tables.chars[0].cHealth = 60;
  // With no recovery, the return to 60 after a hit of 48 can be credited to the upgrade.
  tables.chars[0].cRecovery = 0;
  OpenPlaying();
  Player()->GetDamage(48);
  ReachThreshold();
  upgrade->hpUPBtn->Click();
  EXPECT_TRUE(Logged("Selected Health Upgrade"));
  EXPECT_TRUE(Logged("Player Health UP!!"));
  EXPECT_FLOAT_EQ(Player()->charData.cHealth, 60);
  EXPECT_FLOAT_EQ(Player()->currentHealth, 60);
  EXPECT_FLOAT_EQ(Player()->healthSlider->Value(), 60);
  EXPECT_FLOAT_EQ(Player()->healthSlider->Max(), 60);
  EXPECT_EQ(Player()->playerData.Level, 0);
  EXPECT_EQ(ProfileController::Instance()->levelText->Text(), "LV.1");
  EXPECT_EQ(Player()->playerData.EXP, 0);
  EXPECT_TRUE(Effect("HealthUp"));

  // Power next, with no hit between: the restored health stays.
  Player()->PlayerPowUpgrade();
  EXPECT_FLOAT_EQ(Player()->charData.cHealth, 60);
  EXPECT_EQ(Player()->playerData.Level, 1);
}

}  // namespace
}  // namespace ak::test
