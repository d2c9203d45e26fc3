// The ready scene: the user's id and score, the choice of character, the popup, the rank
// button, start, back and Escape, clicked through the interface as a player would.
#include "app/object_names.h"
#include "frontend/ready_controller.h"

#include <gtest/gtest.h>

#include "app/system_controller.h"
#include "data/data_controller.h"
#include "platform/anim/skeleton.h"
#include "platform/audio/audio_source.h"
#include "tests/data/game_server.h"
#include "tests/frontend/front_fixture.h"
#include "tests/support/local_responder.h"

namespace ak {
namespace {

class Ready : public test::FrontEnd {
 protected:
  // The run-long objects as the title leaves them: tables loaded, the user's record held.
  void Open(const std::string& serverUrl, const std::string& platform = "desktop") {
    Start(serverUrl, platform);
    ObjectRef system = engine.CreateObject(kGameSystemObject);
    system->AddComponent<SystemController>();
    data = system->AddComponent<DataController>();
    data->GetStageData();
    data->GetEnemyData();
    data->GetCharData();
    data->GetWeaponData();
    data->charData.at(1).cPower = 12.5f;
    data->charData.at(2).cPower = 10;
    data->charData.at(2).cHealth = 100;
    UserData user;
    user.uID = "Ana María";
    user.uGameScore = 120;
    data->userData = {user};
    engine.scenes().KeepAcrossLoads(system);
    ASSERT_TRUE(engine.scenes().LoadNow("Ready"));
    Step();
    engine.log().ClearLines();
  }

  float X(const std::string& name) const {
    return engine.Find(name)->GetComponent<ui::Rect>()->WorldPosition().x;
  }
  std::vector<std::string> ShownPreviews() const {
    std::vector<std::string> shown;
    for (int i = 0; i < 3; ++i) {
      std::string name = "Spine_Character_" + std::to_string(i);
      if (engine.Find(name)) shown.push_back(name);
    }
    return shown;
  }
  // The chosen one stands 50 to the right of the group's line; the others on it.
  void ExpectChosenButton(int chosen) const {
    float line = X("SelectGroup");
    for (int i = 0; i < 3; ++i) {
      EXPECT_FLOAT_EQ(X("Character_" + std::to_string(i)), i == chosen ? line + 50 : line) << i;
    }
  }
  Ref<AudioSource> Sound() const { return engine.Find("ReadySystem")->GetComponent<AudioSource>(); }

  Ref<DataController> data;
};

class ReadyOnServer : public Ready {
 protected:
  ReadyOnServer() {
    EXPECT_TRUE(server.store().register_user("Ana María"));
    EXPECT_TRUE(server.store().record_run("Ana María", 4321, 7));
  }
  test::GameServer server{test::SourceDir() / "assets" / "Data"};
};

TEST_F(ReadyOnServer, TheStoredScoreShowsFirstAndTheRefreshedOneWhenItArrives) {
  Open(server.BaseUrl());
  EXPECT_EQ(TextOf("UserIdText"), "Ana María");
  EXPECT_EQ(TextOf("GameScoreText"), "120");
  ASSERT_TRUE(StepUntil([&] { return TextOf("GameScoreText") == "4321"; }));
  EXPECT_EQ(data->userData.at(0).uGameScore, 4321);
  auto music = engine.Find("ReadySystem")->GetComponent<AudioSource>();
  EXPECT_TRUE(music->IsPlaying());
  EXPECT_TRUE(music->Loop());
}

TEST_F(Ready, AFailedRefreshLeavesTheStoredScore) {
  Open("http://127.0.0.1:" + std::to_string(test::ClosedPort()) + "/");
  ASSERT_TRUE(StepUntil([&] { return !Errors().empty(); }));
  Step(3);
  EXPECT_EQ(TextOf("GameScoreText"), "120");
}

TEST_F(Ready, TheSceneOpensWithTheFirstCharacterChosen) {
  Open("http://127.0.0.1:1/");
  EXPECT_EQ(data->selectedChar, 0);
  EXPECT_EQ(ShownPreviews(), (std::vector<std::string>{"Spine_Character_0"}));
  ExpectChosenButton(0);
  EXPECT_EQ(TextOf("CharPowerText"), "7.1");  // the shipped Hunter row
  EXPECT_EQ(TextOf("CharHealthText"), "110");
  EXPECT_EQ(engine.Find("CharacterInfo")->GetComponent<ui::Image>()->Sprite(),
            "Objects/Ready/Info_Character_00");
  EXPECT_FALSE(engine.Find(kMsgPopup)) << "the message popup starts hidden";
}

TEST_F(Ready, ChoosingACharacterShowsItsCardStatsPreviewAndButton) {
  Open("http://127.0.0.1:1/");
  Click("Character_2");
  EXPECT_TRUE(Logged("Selected Character: 2"));
  EXPECT_EQ(
      Count("Name: Spine_Character_0") + Count("Name: Spine_Character_1") + Count("Name: Spine_Character_2"),
      3);
  EXPECT_EQ(engine.Find("CharacterInfo")->GetComponent<ui::Image>()->Sprite(),
            "Objects/Ready/Info_Character_02");
  EXPECT_EQ(ShownPreviews(), (std::vector<std::string>{"Spine_Character_2"}));
  ExpectChosenButton(2);
  EXPECT_EQ(data->selectedChar, 2);
  EXPECT_EQ(TextOf("CharPowerText"), "10");
  EXPECT_EQ(TextOf("CharHealthText"), "100");
  EXPECT_EQ(Sound()->OneShotsPlaying(), 1) << "the click sound";

  Click("Character_1");
  ExpectChosenButton(1);
  EXPECT_EQ(TextOf("CharPowerText"), "12.5");
  EXPECT_EQ(ShownPreviews(), (std::vector<std::string>{"Spine_Character_1"}));
  EXPECT_EQ(data->selectedChar, 1);
}

TEST_F(Ready, TheReportButtonShowsComingSoonAndOkHidesIt) {
  Open("http://127.0.0.1:1/");
  Click("ReportButton");
  ASSERT_TRUE(engine.Find(kMsgPopup));
  EXPECT_EQ(TextOf("MsgText"), "Coming Soon...");
  EXPECT_EQ(Sound()->OneShotsPlaying(), 0) << "the report button plays no sound";
  Click(kMsgOkButton);
  EXPECT_FALSE(engine.Find(kMsgPopup));
  Click("ReportButton");
  EXPECT_TRUE(engine.Find(kMsgPopup)) << "and shows it again";
}

TEST_F(Ready, StartLogsAndSetsTheStageAsTargetBeforeTheLoadingScene) {
  Open("http://127.0.0.1:1/");
  Click("Character_1");
  Click(kStartButton);
  ASSERT_TRUE(StepUntilScene("Loading"));
  EXPECT_EQ(SystemController::Instance()->targetScene, "Stage");
  EXPECT_GE(IndexOf("Game Start!!"), 0);
  EXPECT_LT(IndexOf("Game Start!!"), IndexOf("Target Scene: Loading"));
  EXPECT_EQ(data->selectedChar, 1) << "the stage reads the choice";
}

TEST_F(Ready, BackPlaysTheClickAndQuitsEscapeQuitsSilently) {
  Open("http://127.0.0.1:1/");
  Click("BackButton");
  EXPECT_TRUE(engine.QuitRequested());
  EXPECT_EQ(Sound()->OneShotsPlaying(), 1);
}

TEST_F(Ready, EscapeQuitsOnTheFirstFrameItIsHeldWithNoSound) {
  Open("http://127.0.0.1:1/");
  Play("0 key-down Escape");
  Step();
  EXPECT_TRUE(engine.QuitRequested());
  EXPECT_EQ(Sound()->OneShotsPlaying(), 0);
}

class RankButton : public Ready, public ::testing::WithParamInterface<std::pair<const char*, const char*>> {};

TEST_P(RankButton, OpensTheLeaderboardOnlyOnAndroid) {
  auto [platform, page] = GetParam();
  Open("http://127.0.0.1:1/", platform);
  Click("RankButton");
  EXPECT_EQ(Sound()->OneShotsPlaying(), 1);
  std::vector<std::string> shown;
  for (const auto& m : Messages()) {
    if (m.starts_with("Leaderboard: ")) shown.push_back(m);
  }
  EXPECT_EQ(shown, page ? std::vector<std::string>{page} : std::vector<std::string>{});
}

INSTANTIATE_TEST_SUITE_P(
    Platforms, RankButton,
    ::testing::Values(std::pair<const char*, const char*>{"desktop", nullptr},
                      // The emulated phone has not signed in here, so the page is the whole board.
                      std::pair<const char*, const char*>{"android",
                                                          "Leaderboard: http://127.0.0.1:1/leaderboard"}));

}  // namespace
}  // namespace ak
