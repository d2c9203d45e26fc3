// The whole course in one run against a real agekeeper-server: title, login, ready, the
// chosen character's stage, game over with the upload, and back to the ready scene with the
// new best score.
#include <gtest/gtest.h>

#include "app/object_names.h"
#include "app/system_controller.h"
#include "data/data_controller.h"
#include "frontend/ready_controller.h"
#include "platform/render/render_system.h"
#include "platform/ui/button.h"
#include "stage/player_controller.h"
#include "stage/stage_controller.h"
#include "tests/data/game_server.h"
#include "tests/frontend/front_fixture.h"

namespace ak {
namespace {

class Course : public test::FrontEnd {};

TEST_F(Course, FromTheTitleThroughAStageAndItsUploadBackToTheReadyScene) {
  test::GameServer server{test::SourceDir() / "assets" / "Data"};
  Start(server.BaseUrl());
  ASSERT_TRUE(engine.scenes().LoadNow("Title"));
  Step();
  Click(kLoginButton);
  ASSERT_TRUE(StepUntilScene("Ready"));
  Step(2);
  Click("Character_1");
  Click(kStartButton);
  // Every frame of the way in is drawn, as a window shows it: the frame that ends the load
  // shows the scene before its controllers have set it up.
  RenderSystem* render = engine.GetSystem<RenderSystem>();
  ASSERT_TRUE(StepUntil([&] {
    render->DrawFrame();
    return engine.scenes().ActiveName() == "Stage" && StageController::IsInitialized();
  }));
  ASSERT_TRUE(StepUntil([&] {
    render->DrawFrame();
    return StageController::Instance()->stageState == StageState::Playing;
  }));
  EXPECT_EQ(Errors(), std::vector<std::string>{});
  EXPECT_EQ(DataController::Instance()->selectedChar, 1);

  // The character's death, as its last hit leaves it.
  PlayerController::Instance()->playerData.GameScore = 2600;
  StageController::Instance()->stageState = StageState::GameOver;
  ASSERT_TRUE(StepUntil([&] { return Logged("Game Score Update Success"); }));
  Click(kPopupExitBtn);
  ASSERT_TRUE(StepUntilScene("Ready"));
  ASSERT_TRUE(StepUntil([&] { return TextOf("GameScoreText") == "2600"; })) << "the refreshed record";
  EXPECT_EQ(DataController::Instance()->selectedChar, 1) << "the ready scene keeps the character of the run";
  EXPECT_TRUE(engine.Find("Spine_Character_1"));
  EXPECT_FALSE(engine.Find("Spine_Character_0"));
  EXPECT_EQ(server.store().run_count("UTest").value(), 1);
  // One run-long holder survived every load.
  EXPECT_EQ(engine.FindComponents<SystemController>().size(), 1u);
  EXPECT_EQ(engine.FindComponents<DataController>().size(), 1u);
}

}  // namespace
}  // namespace ak
