// The animation controller: triggers, any-state and clip-end transitions, events and the
// tracks it moves, on the walker fixture (Idle, Attack, Hit, Dead).
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/anim/animator.h"
#include "platform/render/sprite_renderer.h"
#include "tests/platform/anim/anim_fixture.h"

namespace ak::test {
namespace {

using anim::Animator;

class AnimatorTest : public AnimTest {
 protected:
  AnimatorTest() {
    walker = engine.CreateObject("Walker");
    body = engine.CreateObject("Body", walker);
    body->SetLocalPosition({0, 0.5f, 0});
    body->SetLocalRotation(10);
    body->AddComponent<SpriteRenderer>("Objects/Test/Parts/Torso");
    // As a template's set-up does: fields first, creation hooks after.
    engine.BeginCreation();
    recorder = walker->AddComponent<EventRecorder>();
    recorder->names = {"Footstep", "StartAttack", "FireBullet", "PlayEffectSound", "StopAttack"};
    animator = walker->AddComponent<Animator>();
    animator->controllerPath = "Objects/Test/Walker/Controller";
    engine.EndCreation();
  }
  std::string State() const { return animator->CurrentState(); }

  ObjectRef walker, body;
  Ref<EventRecorder> recorder;
  Ref<Animator> animator;
};

TEST_F(AnimatorTest, TriggerChangesStateOnceAndAnEarlyTriggerWaitsForAStateThatTakesIt) {
  ASSERT_EQ(State(), "Idle");
  animator->SetTrigger("isFire");
  EXPECT_EQ(State(), "Idle");  // taken in the frame's animation step
  Step();
  EXPECT_EQ(State(), "Attack");
  EXPECT_FALSE(animator->IsTriggerSet("isFire"));

  // Attack has no "isFire" transition: the trigger waits, it is not lost.
  animator->SetTrigger("isFire");
  std::vector<std::string> states;
  for (int i = 0; i < 60 && states.size() < 40; ++i) {
    Step();
    states.push_back(State());
  }
  auto idle = std::find(states.begin(), states.end(), "Idle");
  ASSERT_NE(idle, states.end());
  ASSERT_NE(idle + 1, states.end());
  EXPECT_EQ(*(idle + 1), "Attack");  // one frame in Idle, then the waiting trigger fires
  EXPECT_FALSE(animator->IsTriggerSet("isFire"));
  EXPECT_TRUE(Errors().empty());
}

TEST_F(AnimatorTest, AnyStateTransitionsAndClipEndsMoveStatesAndRestoreTheirTargets) {
  animator->SetTrigger("isFire");
  animator->Advance(0.1f);
  ASSERT_EQ(State(), "Attack");
  animator->SetTrigger("isDamage");
  animator->Advance(0.01f);
  EXPECT_EQ(State(), "Hit");
  EXPECT_FLOAT_EQ(walker->LocalScale().x, 0.8f);  // stepped key, relative to the rest scale
  EXPECT_FLOAT_EQ(body->LocalRotation(), 10.0f);  // Attack's rotation put back on leaving
  animator->Advance(0.3f);                        // Hit ends at 0.3 s and goes to Idle
  EXPECT_EQ(State(), "Idle");
  EXPECT_FLOAT_EQ(walker->LocalScale().x, 1.0f);
  EXPECT_NEAR(animator->StateTime(), 0.01f, 1e-5f);  // the rest of the step went on in Idle
  animator->SetTrigger("isDead");
  animator->Advance(0.01f);
  EXPECT_EQ(State(), "Dead");
}

TEST_F(AnimatorTest, EventsFireOncePerPassInOrderWithTheirArgumentAcrossALargeStep) {
  animator->Advance(2.6f);  // Idle loops: steps at 0.25 (1) and 0.75 (2) in each pass
  EXPECT_EQ(recorder->heard, (std::vector<std::string>{"Footstep(1)", "Footstep(2)", "Footstep(1)",
                                                       "Footstep(2)", "Footstep(1)"}));
  recorder->heard.clear();
  animator->SetTrigger("isFire");
  animator->Advance(0.6f);  // all of Attack, then 0.1 s of Idle
  EXPECT_EQ(recorder->heard, (std::vector<std::string>{"StartAttack(0)", "FireBullet(0)",
                                                       "PlayEffectSound(0)", "StopAttack(0)"}));
  EXPECT_EQ(State(), "Idle");
  EXPECT_NEAR(animator->StateTime(), 0.1f, 1e-5f);
}

TEST_F(AnimatorTest, ClipsMoveChildrenFromTheirRestPoseAndSwapSprites) {
  animator->Advance(0.25f);
  EXPECT_NEAR(body->LocalPosition().y, 0.5f + 0.1f, 1e-5f);  // Idle's y: 0 -> 0.2 over 0.5 s
  animator->SetTrigger("isFire");
  animator->Advance(0.1f);
  EXPECT_NEAR(body->LocalPosition().y, 0.5f, 1e-5f);  // back at rest: Attack has no y track
  EXPECT_NEAR(body->LocalRotation(), 10.0f - 20.0f, 1e-4f);
  EXPECT_EQ(body->GetComponent<SpriteRenderer>()->Sprite(), "Objects/Test/Parts/Arm");
  animator->Advance(0.15f);
  EXPECT_NEAR(body->LocalRotation(), 10.0f - 40.0f + 40.0f * (0.05f / 0.3f), 1e-4f);
  EXPECT_EQ(body->GetComponent<SpriteRenderer>()->Sprite(), "Objects/Test/Parts/Fist");
}

TEST_F(AnimatorTest, UnknownTriggerIsOneErrorLineAndNothingElse) {
  animator->SetTrigger("isJump");
  animator->SetTrigger("isJump");
  Step(2);
  EXPECT_EQ(State(), "Idle");
  ASSERT_EQ(Errors().size(), 1u);
  EXPECT_EQ(Errors()[0],
            "Animator Walker: controller Objects/Test/Walker/Controller has no trigger \"isJump\"");
}

}  // namespace
}  // namespace ak::test
