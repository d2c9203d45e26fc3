// Figures show poses at a fixed rate of clip time: time is taken down to whole steps, a
// finished clip holds its exact end, and a step that did not change leaves the figure be.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/anim/skeleton.h"
#include "platform/render/sprite_group.h"
#include "tests/platform/anim/anim_fixture.h"

namespace ak::test {
namespace {

using anim::Skeleton;

class PoseRateTest : public AnimTest {
 protected:
  Ref<Skeleton> MakeFigure(const std::string& rate) {
    if (!rate.empty()) engine.settings().Set("figure_pose_rate", rate);
    figure = engine.CreateObject("Figure");
    engine.BeginCreation();
    auto s = figure->AddComponent<Skeleton>();
    s->rigPath = "Objects/Test/Figure";
    engine.EndCreation();
    return s;
  }
  ObjectRef figure;
};

// "wave" turns the arm 60 degrees a second from its rest of -90 over one second.
struct RateCase {
  const char* rate;
  float after;     // seconds played
  float expected;  // the arm's rotation
};

class PoseRateCases : public PoseRateTest, public ::testing::WithParamInterface<RateCase> {};

TEST_P(PoseRateCases, ClipTimeIsTakenDownToWholeSteps) {
  const RateCase& c = GetParam();
  auto skeleton = MakeFigure(c.rate);
  ASSERT_TRUE(skeleton->SetAnimation(0, "wave", false));
  skeleton->Advance(c.after);
  EXPECT_NEAR(skeleton->BoneObject("arm")->LocalRotation(), c.expected, 1e-3f);
}

INSTANTIATE_TEST_SUITE_P(Rates, PoseRateCases,
                         ::testing::Values(RateCase{"4", 0.2f, -90}, RateCase{"4", 0.3f, -90 + 15},
                                           RateCase{"4", 0.5f, -90 + 30},    // a whole step stays on it
                                           RateCase{"4", 0.99f, -90 + 45},   // the last step before the end
                                           RateCase{"4", 5.0f, -30},         // finished: its exact end
                                           RateCase{"0", 0.3f, -90 + 18},    // 0: every exact time
                                           RateCase{"", 0.33f, -90 + 18}));  // 20 a second unless set

TEST_F(PoseRateTest, AnUnchangedStepLeavesTheFigureBe) {
  auto skeleton = MakeFigure("4");
  ASSERT_TRUE(skeleton->SetAnimation(0, "wave", true));
  ObjectRef arm = skeleton->BoneObject("arm");
  skeleton->Advance(0.26f);
  arm->SetLocalRotation(123);  // marks whether the next pose is written
  skeleton->Advance(0.2f);     // 0.46 s: still the step at 0.25
  EXPECT_FLOAT_EQ(arm->LocalRotation(), 123);
  skeleton->Advance(0.05f);  // 0.51 s: the step at 0.5
  EXPECT_NEAR(arm->LocalRotation(), -90 + 30, 1e-3f);
  ASSERT_TRUE(skeleton->SetAnimation(0, "hide", true));  // another clip at the same step shows
  arm->SetLocalRotation(123);
  skeleton->Advance(0.01f);
  EXPECT_NEAR(arm->LocalRotation(), -90, 1e-3f);
}

TEST_F(PoseRateTest, ABadRateIsOneErrorLineAndTheDefault) {
  auto first = MakeFigure("fast");
  MakeFigure("");
  EXPECT_EQ(Errors(),
            std::vector<std::string>{"setting figure_pose_rate: \"fast\" is not a rate >= 0; using 20"});
  ASSERT_TRUE(first->SetAnimation(0, "wave", false));
  first->Advance(0.33f);
  EXPECT_NEAR(first->BoneObject("arm")->LocalRotation(), -90 + 18, 1e-3f);
}

TEST_F(PoseRateTest, AWorldFigureIsDrawnAsOneGroup) {
  MakeFigure("");
  EXPECT_TRUE(figure->GetComponent<SpriteGroup>());
}

}  // namespace
}  // namespace ak::test
