// Skeletal figures: parts built from a rig in the world and on an interface element, named
// animations on tracks, their events, and a controller driving a rig.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/anim/animator.h"
#include "platform/anim/skeleton.h"
#include "platform/render/camera.h"
#include "platform/render/render_system.h"
#include "platform/render/sprite_renderer.h"
#include "platform/ui/canvas.h"
#include "platform/ui/image.h"
#include "platform/ui/rect.h"
#include "platform/ui/ui_system.h"
#include "tests/platform/anim/anim_fixture.h"

namespace ak::test {
namespace {

using anim::Skeleton;

// Each test builds its own figure with the engine from AnimTest; the recorder sits on the same
// object as the skeleton, so the tests can read back which animation events reached it.
class SkeletonTest : public AnimTest {
 protected:
  // Adding a component outside a creation bracket runs its creation at once, before the next line
  // could set the path. Holding creation open until EndCreation lets the skeleton build from
  // rigPath already filled in. The default position is off the origin, so world and local
  // coordinates cannot be confused.
  Ref<Skeleton> MakeFigure(Vec3 at = {10, 0, 5}) {
    figure = engine.CreateObject("Figure");
    figure->SetLocalPosition(at);
    engine.BeginCreation();
    recorder = figure->AddComponent<EventRecorder>();
    recorder->names = {"Wave"};
    auto s = figure->AddComponent<Skeleton>();
    s->rigPath = "Objects/Test/Figure";
    engine.EndCreation();
    return s;
  }
  ObjectRef figure;
  Ref<EventRecorder> recorder;
};

TEST_F(SkeletonTest, WorldRigBuildsBonesAndPartsWithSpriteRenderers) {
  auto skeleton = MakeFigure();
  // The name appears twice in the path because a part hangs as a child object under its bone: the
  // first "arm" is the bone, the second the part drawn for it. PartObject and BoneObject tell the
  // two apart.
  ObjectRef arm = figure->FindChild("root/body/arm/arm");
  ASSERT_TRUE(arm);
  EXPECT_EQ(skeleton->PartObject("arm"), arm);
  EXPECT_EQ(skeleton->BoneObject("arm"), figure->FindChild("root/body/arm"));
  auto sprite = arm->GetComponent<SpriteRenderer>();
  ASSERT_TRUE(sprite);
  EXPECT_EQ(sprite->Sprite(), "Objects/Test/Parts/Arm");
  EXPECT_EQ(sprite->Size(), (Vec2{0.3f, 0.7f}));
  EXPECT_EQ(sprite->Pivot(), (Vec2{0.5f, 1.0f}));
  EXPECT_EQ(sprite->Order(), 2);
  // World place is the figure's position plus the rest pose: 10 + 0.3 across and 0 + 1.4 up. The
  // -90 degrees are the arm bone's rest rotation, which the part inherits.
  Vec3 p = arm->Position();
  EXPECT_NEAR(p.x, 10.3f, 1e-5f);
  EXPECT_NEAR(p.y, 1.4f, 1e-5f);
  EXPECT_NEAR(arm->Rotation(), -90.0f, 1e-4f);
  // Farther parts first: the head (order 0) lies behind the torso (1) and the arm (2).
  EXPECT_GT(figure->FindChild("root/body/head")->Position().z,
            figure->FindChild("root/body/torso")->Position().z);
  EXPECT_GT(figure->FindChild("root/body/torso")->Position().z, arm->Position().z);
  EXPECT_TRUE(Errors().empty());
}

TEST_F(SkeletonTest, WorldPartsAreDrawnInTheirOrder) {
  ObjectRef camera = engine.CreateObject(Camera::kMainName);
  camera->AddComponent<Camera>();
  RenderOptions options;
  options.width = 320;  // one world unit is 100/6 pixels, the origin at the centre
  options.height = 180;
  RenderSystem& render = engine.AddSystem<RenderSystem>(engine, options);
  ASSERT_TRUE(render.Ready());
  MakeFigure({0, 0, 5});
  // The pixels and the draw list below come from a rendered frame, so one has to run first.
  Step();
  auto at = [&](float x, float y) {
    // World y grows upwards and pixel rows grow downwards, hence the subtraction. The casts drop
    // the fraction: (0.1, 1.4) becomes 1.67 and 23.3, which reads pixel (161, 67).
    return render.ReadPixel(160 + static_cast<int>(x * 100 / 6), 90 - static_cast<int>(y * 100 / 6));
  };
  EXPECT_EQ(at(0, 0.85f), uint32_t{0x0000ffff});    // the head alone, below the torso
  EXPECT_EQ(at(0, 1.15f), uint32_t{0xff0000ff});    // the torso in front of the head
  EXPECT_EQ(at(0.1f, 1.4f), uint32_t{0x00ff00ff});  // the arm across the torso, in front
  // Two points clear of the figure are compared with each other, so the test does not depend on
  // the background's colour.
  EXPECT_EQ(at(0, 3), at(-4, -4));                  // above the figure: background
  EXPECT_EQ(render.DrawList().size(), 3u);
  EXPECT_TRUE(Errors().empty());
}

TEST_F(SkeletonTest, TrackZeroIsReplacedAndANonLoopingAnimationHoldsItsEnd) {
  auto skeleton = MakeFigure();
  ObjectRef armBone = skeleton->BoneObject("arm");
  ObjectRef body = skeleton->BoneObject("body");
  ASSERT_TRUE(skeleton->SetAnimation(0, "wave", false));
  skeleton->Advance(0.5f);
  // "wave" turns the arm by 60 degrees over one second, so half a second gives 30 on top of the
  // rest rotation of -90.
  EXPECT_NEAR(armBone->LocalRotation(), -90.0f + 30.0f, 1e-4f);  // linear, added to the rest
  EXPECT_NEAR(body->LocalPosition().x, 0.25f, 1e-5f);            // stepped, on its key
  EXPECT_NEAR(body->LocalScale().y, 1.5f, 1e-5f);                // multiplies the rest scale
  EXPECT_EQ(recorder->heard, std::vector<std::string>{"Wave(7)"});

  // Setting an animation on an occupied track drops the old one and starts the new one at time
  // zero. Whatever the old one had changed must return to the rest pose unless the new one sets it
  // too.
  ASSERT_TRUE(skeleton->SetAnimation(0, "hide", true));
  EXPECT_EQ(skeleton->TrackAnimation(0), "hide");
  EXPECT_FLOAT_EQ(skeleton->TrackTime(0), 0.0f);
  skeleton->Advance(0.6f);
  EXPECT_NEAR(armBone->LocalRotation(), -90.0f, 1e-4f);  // "wave" no longer moves it
  EXPECT_FALSE(skeleton->PartObject("head")->ActiveSelf());
  EXPECT_EQ(skeleton->PartObject("torso")->GetComponent<SpriteRenderer>()->Sprite(),
            "Objects/Test/Parts/Fist");

  ASSERT_TRUE(skeleton->SetAnimation(0, "wave", false));
  // One step far beyond the end: the time stops at the last key, where the arm is at -90 + 60 =
  // -30, and the event passed on the way is fired once, not once for each second skipped.
  skeleton->Advance(5.0f);
  EXPECT_TRUE(skeleton->TrackDone(0));
  EXPECT_NEAR(armBone->LocalRotation(), -30.0f, 1e-4f);
  EXPECT_TRUE(skeleton->PartObject("head")->ActiveSelf());  // "hide" left with track 0
  EXPECT_EQ(recorder->heard, (std::vector<std::string>{"Wave(7)", "Wave(7)"}));
}

TEST_F(SkeletonTest, TheFrameMovesEveryTrack) {
  auto skeleton = MakeFigure();
  // Two tracks run together and touch different things: track 0 turns the arm while track 1 hides
  // the head, so each expectation below proves that its own track moved.
  skeleton->SetAnimation(0, "wave", true);
  skeleton->SetAnimation(1, "hide", true);
  Step(45);  // 0.75 s
  EXPECT_NEAR(skeleton->TrackTime(0), 0.75f, 1e-4f);
  // At 60 degrees a second the arm stands near -45 after 0.75 s; the bound of -50 leaves some
  // slack.
  EXPECT_GT(skeleton->BoneObject("arm")->LocalRotation(), -90.0f + 40.0f);
  EXPECT_FALSE(skeleton->PartObject("head")->ActiveSelf());
}

TEST_F(SkeletonTest, AControllerPlaysRigAnimationsOnTrackZero) {
  auto skeleton = MakeFigure();
  engine.BeginCreation();
  auto animator = figure->AddComponent<anim::Animator>();
  animator->controllerPath = "Objects/Test/Figure/Controller";
  engine.EndCreation();
  // The controller's first state has already put its animation on the track when creation ends,
  // with no frame run in between.
  EXPECT_EQ(skeleton->TrackAnimation(0), "hide");
  // The trigger is only taken up by the next frame, so the state is checked after a Step.
  animator->SetTrigger("isWave");
  Step();
  EXPECT_EQ(animator->CurrentState(), "Wave");
  EXPECT_EQ(skeleton->TrackAnimation(0), "wave");
  // Slightly longer than the one second "wave" lasts, so the controller has had time to go back to
  // "Idle" and put "hide" on the track again.
  StepSeconds(1.1);
  EXPECT_EQ(animator->CurrentState(), "Idle");
  EXPECT_EQ(skeleton->TrackAnimation(0), "hide");
  EXPECT_EQ(recorder->heard, std::vector<std::string>{"Wave(7)"});  // the rig fires it, once
  EXPECT_TRUE(Errors().empty());
}

TEST_F(SkeletonTest, ATemplateMayListTheControllerBeforeTheFigure) {
  ObjectTemplate t = ObjectTemplate::Named("Copy");
  // With this order the animator is created while the skeleton has not yet been. It must still
  // find a built rig to play on, and the skeleton's own creation must not then build a second one.
  t.With<anim::Animator>([](anim::Animator& a) {
     a.controllerPath = "Objects/Test/Figure/Controller";
   }).With<Skeleton>([](Skeleton& s) { s.rigPath = "Objects/Test/Figure"; });
  ObjectRef copy = engine.Instantiate(t, {2, 0, 0}, 0);
  auto skeleton = copy->GetComponent<Skeleton>();
  EXPECT_EQ(skeleton->TrackAnimation(0), "hide");
  EXPECT_TRUE(copy->FindChild("root/body/torso"));
  EXPECT_EQ(copy->ChildCount(), 1);  // built once, whoever asked first
  EXPECT_TRUE(Errors().empty());
}

TEST_F(SkeletonTest, InterfaceRigPlacesImagesInTheElementsRectangle) {
  ObjectRef canvas = engine.CreateObject("Canvas");
  canvas->AddComponent<ui::Canvas>();
  canvas->AddComponent<ui::Rect>(Vec2{1920, 1080});
  ObjectRef curtain = engine.CreateObject("Curtain", canvas);
  curtain->AddComponent<ui::Rect>(Vec2{1920, 1080});
  engine.BeginCreation();
  auto skeleton = curtain->AddComponent<Skeleton>();
  skeleton->rigPath = "GameUI/Test/Curtain";
  // The start animation and its loop flag are set inside the bracket for the same reason as the
  // path: they have to be known when the skeleton is created.
  skeleton->startAnimation = "close";
  skeleton->startLoop = false;
  engine.EndCreation();

  ObjectRef left = curtain->FindChild("clothLeft");
  ASSERT_TRUE(left);
  auto rect = left->GetComponent<ui::Rect>();
  ASSERT_TRUE(rect);
  ASSERT_TRUE(left->GetComponent<ui::Image>());
  EXPECT_EQ(left->GetComponent<ui::Image>()->Sprite(), "GameUI/Test/Cloth");
  EXPECT_NEAR(rect->SizeDelta().x, 960.0f, 1e-3f);
  EXPECT_NEAR(rect->SizeDelta().y, 1080.0f, 1e-3f);
  // The left half is 960 wide, so centred at -1440 it reaches from -1920 to -960, and its right
  // edge just touches the left edge of the 1920 wide element.
  EXPECT_NEAR(rect->AnchoredPosition().x, -1440.0f, 1e-3f);  // (-4.8 - 9.6) units at 100 px each

  skeleton->Advance(1.0f);  // closed: both halves meet over the stage
  EXPECT_TRUE(skeleton->TrackDone(0));
  // Centred at -480 the left half covers -960 to 0, and the right one at 480 covers 0 to 960, so
  // they meet in the middle without a gap.
  EXPECT_NEAR(rect->AnchoredPosition().x, -480.0f, 1e-3f);
  EXPECT_NEAR(curtain->FindChild("clothRight")->GetComponent<ui::Rect>()->AnchoredPosition().x, 480.0f,
              1e-3f);

  skeleton->SetAnimation(0, "open", false);
  skeleton->Advance(0.5f);
  // Halfway through opening the left half is midway between its closed place, -480, and the -1440
  // it came from.
  EXPECT_NEAR(rect->AnchoredPosition().x, -960.0f, 1e-3f);
  EXPECT_TRUE(Errors().empty());
}

TEST_F(SkeletonTest, TheCurtainCoversTheScreenWhenClosedAndUncoversItWhenOpen) {
  RenderOptions options;
  options.width = 320;  // the reference frame at 1/6
  options.height = 180;
  RenderSystem& render = engine.AddSystem<RenderSystem>(engine, options);
  ASSERT_TRUE(render.Ready());
  // The interface system is handed the render system's address, so the latter has to be added
  // first.
  engine.AddSystem<ui::UiSystem>(engine, nullptr, &render);
  ObjectRef canvas = engine.CreateObject("Canvas");
  canvas->AddComponent<ui::Canvas>(ui::CanvasMode::kScreen);
  ObjectRef curtain = engine.CreateObject("Curtain", canvas);
  curtain->AddComponent<ui::Rect>(Vec2{1920, 1080});
  engine.BeginCreation();
  auto skeleton = curtain->AddComponent<Skeleton>();
  skeleton->rigPath = "GameUI/Test/Curtain";
  skeleton->startAnimation = "close";
  skeleton->startLoop = false;
  engine.EndCreation();
  // Reference points, y down from the top left, as pixels of the 1/6 surface.
  auto covered = [&](float x, float y) {
    // Unlike the world test, y already runs downwards here, so nothing is flipped. The reference
    // centre (960, 540) reads pixel (160, 90).
    return render.ReadPixel(static_cast<int>(x / 6), static_cast<int>(y / 6)) == uint32_t{0xffff00ff};
  };
  Step();
  EXPECT_FALSE(covered(960, 540));  // just started closing: the halves are off screen
  StepSeconds(1.0);
  // Points 30 units either side of the middle lie on different halves, and the two near opposite
  // corners check the outer edges.
  EXPECT_TRUE(covered(960 - 30, 540));
  EXPECT_TRUE(covered(960 + 30, 540));
  EXPECT_TRUE(covered(20, 20));
  EXPECT_TRUE(covered(1900, 1060));
  skeleton->SetAnimation(0, "open", false);
  // A little longer than the one second movement, so the halves are fully out when the pixels are
  // read.
  StepSeconds(1.1);
  EXPECT_FALSE(covered(960, 540));
  EXPECT_FALSE(covered(20, 20));
  EXPECT_TRUE(Errors().empty());
}

}  // namespace
}  // namespace ak::test
