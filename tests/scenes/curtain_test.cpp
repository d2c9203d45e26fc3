// The stage's curtain sweeps at the display's rate, whatever the figures' pose rate.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <vector>

#include "platform/anim/skeleton.h"
#include "platform/ui/rect.h"
#include "program/presentation.h"
#include "scenes/scenes.h"
#include "stage/player_controller.h"
#include "tests/support/test_engine.h"

namespace ak {
namespace {

class Curtain : public test::TestEngine {
 protected:
  Curtain() {
    const char* source = std::getenv("AK_SOURCE_DIR");
    engine.resources().SetRoot(std::filesystem::path(source ? source : ".") / "assets");
    CommandLine options;
    options.headless = true;
    InstallPresentation(engine, options);
    RegisterScenes(engine);
  }
  // Frames until the curtain has begun to open.
  bool StepUntilOpening(const anim::Skeleton& figure) {
    for (int i = 0; i < 600; ++i) {
      Step();
      if (figure.TrackAnimation(0) == "open" && figure.TrackTime(0) > 0.05f) return true;
    }
    return false;
  }
};

// Where every object of a figure stands: bones, parts, and an interface part's rectangle.
std::vector<float> PoseOf(const SceneObject& figure) {
  std::vector<float> at;
  std::function<void(const SceneObject&)> visit = [&](const SceneObject& o) {
    for (int i = 0; i < o.ChildCount(); ++i) {
      const SceneObject& c = *o.Child(i);
      const Vec3 p = c.Position();
      at.insert(at.end(), {p.x, p.y, c.LocalRotation()});
      if (auto rect = c.GetComponent<ui::Rect>()) {
        if (auto box = ui::RectOnScreen(*rect)) at.insert(at.end(), box->begin(), box->end());
      }
      visit(c);
    }
  };
  visit(figure);
  return at;
}

// Each frame of the opening shows the curtain moved on; the character, at the default pose
// rate of 20 a second, holds each pose for three frames of 60.
TEST_F(Curtain, MovesOnEveryFrameOfItsOpeningWhileFiguresKeepTheirPoseRate) {
  ASSERT_TRUE(engine.scenes().LoadNow("Stage"));
  ObjectRef curtain = engine.Find("Curtain");
  ASSERT_TRUE(curtain);
  auto figure = curtain->GetComponent<anim::Skeleton>();
  ASSERT_TRUE(StepUntilOpening(*figure));
  ObjectRef player = PlayerController::Instance()->Object();
  ASSERT_GT(PoseOf(*curtain).size(), 4u);
  int curtainSteps = 0, playerSteps = 0;
  auto lastCurtain = PoseOf(*curtain), lastPlayer = PoseOf(*player);
  constexpr int kFrames = 24;
  for (int i = 0; i < kFrames; ++i) {
    Step();
    auto c = PoseOf(*curtain), p = PoseOf(*player);
    curtainSteps += c != lastCurtain;
    playerSteps += p != lastPlayer;
    lastCurtain = c;
    lastPlayer = p;
  }
  EXPECT_EQ(curtainSteps, kFrames);
  EXPECT_GT(playerSteps, 0);
  EXPECT_LE(playerSteps, kFrames / 3 + 1) << "the figures keep their pose rate";
}

}  // namespace
}  // namespace ak
