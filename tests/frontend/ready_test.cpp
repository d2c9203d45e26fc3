// The ready scene: the user's id and score, the choice of character, the popup, the rank
// button, start, back and Escape, clicked through the interface as a player would.
#include "app/object_names.h"
#include "frontend/ready_controller.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "app/system_controller.h"
#include "data/data_controller.h"
#include "data/saved_settings.h"
#include "platform/anim/skeleton.h"
#include "platform/audio/audio_source.h"
#include "protocol/run_ticket.h"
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

// START asks the server for the run; the stage loads with the ticket it dealt, or without one
// when none comes within the two seconds, and the player waits no longer.
enum class RunServer { kDeals, kNone, kSilent };

class ReadyStart : public Ready, public ::testing::WithParamInterface<RunServer> {};

TEST_P(ReadyStart, AsksForTheRunAndLoadsTheStageWithOrWithoutItsTicket) {
  test::GameServer server{test::SourceDir() / "assets" / "Data"};
  ASSERT_TRUE(server.store().register_user("Ana María").ok());
  test::LocalResponder silent;
  silent.server().Post("/RunStart.php", [](const httplib::Request&, httplib::Response& res) {
    std::this_thread::sleep_for(std::chrono::seconds(4));
    res.set_content("late", "text/plain");
  });
  const RunServer kind = GetParam();
  Open(kind == RunServer::kDeals  ? server.BaseUrl()
       : kind == RunServer::kNone ? "http://127.0.0.1:1/"
                                  : silent.Url());
  // Asking for a run is a write: the device keeps the key its login brought.
  if (kind == RunServer::kDeals) {
    ASSERT_TRUE(server.SignInOnDevice("Ana María", engine.settings()));
  }
  Click(kStartButton);
  const auto asked = std::chrono::steady_clock::now();
  ASSERT_TRUE(StepUntilScene("Loading"));
  EXPECT_LT(std::chrono::steady_clock::now() - asked, std::chrono::milliseconds(3500))
      << "START held the player past its bound";
  EXPECT_LT(IndexOf("Run Start: asking the server for the run"), IndexOf("Target Scene: Loading"));
  const char* says = kind == RunServer::kDeals  ? "Run Start: the server dealt the run"
                     : kind == RunServer::kNone ? "Run Start: no run from the server (Failed to connect"
                                                : "Run Start: no run from the server (";
  bool said = false;
  for (const std::string& m : Messages()) said = said || m.starts_with(says);
  EXPECT_TRUE(said) << says;
  EXPECT_EQ(protocol::DecodeRunTicket(data->runTicket).has_value(), kind == RunServer::kDeals)
      << data->runTicket;
}

INSTANTIATE_TEST_SUITE_P(Servers, ReadyStart,
                         ::testing::Values(RunServer::kDeals, RunServer::kNone, RunServer::kSilent));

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

// The choice is kept in the kept settings file and read back by the next start; a kept
// value that names no character opens on the first.
TEST_F(Ready, TheLastChosenCharacterIsKeptBetweenStarts) {
  Open("http://127.0.0.1:1/");
  Click("Character_2");
  Settings next;
  ASSERT_TRUE(next.LoadFile(SavedSettings()));
  EXPECT_EQ(next.Get(kChosenCharacterKey), "2");

  const std::pair<const char*, int> kept[] = {{"2", 2},  {"1", 1},  {"0", 0}, {"3", 0},
                                              {"-1", 0}, {"1x", 0}, {"", 0}};
  for (auto [text, chosen] : kept) {
    SCOPED_TRACE(std::string("kept \"") + text + "\"");
    engine.settings().Set(kChosenCharacterKey, text);
    ASSERT_TRUE(engine.scenes().LoadNow("Ready"));
    Step();
    EXPECT_EQ(data->selectedChar, chosen);
    EXPECT_EQ(ShownPreviews(), (std::vector<std::string>{"Spine_Character_" + std::to_string(chosen)}));
    ExpectChosenButton(chosen);
  }
}

// RANK opens the server's leaderboard page with the `browser` setting, started without a
// shell and given the address as its one argument; without a browser that starts, the
// player reads why on screen.
struct RankCase {
  const char* name;
  const char* platform;
  const char* browser;  // "script": a program that writes down its arguments
  bool opened;
  const char* logged;
};

class RankButton : public Ready, public ::testing::WithParamInterface<RankCase> {};

TEST_P(RankButton, OpensTheLeaderboardPageOrSaysWhyNot) {
  const RankCase& c = GetParam();
  const std::filesystem::path dir =
      std::filesystem::path(::testing::TempDir()) / ("ak-rank-" + std::string(c.name));
  std::filesystem::create_directories(dir);
  const std::filesystem::path script = dir / "browser", written = dir / "arguments";
  std::filesystem::remove(written);
  {
    std::ofstream out(script);
    out << "#!/bin/sh\nprintf '%s\\n' \"$#\" \"$@\" > '" << written.string() << ".new'\nmv '"
        << written.string() << ".new' '" << written.string() << "'\n";
  }
  std::filesystem::permissions(script, std::filesystem::perms::owner_all);
  const std::string browser = std::string(c.browser) == "script" ? script.string() : c.browser;
  engine.settings().Set("browser", browser);
  Open("http://127.0.0.1:1/", c.platform);

  Click("RankButton");
  EXPECT_EQ(Sound()->OneShotsPlaying(), 1);
  std::string logged = c.logged;
  if (auto at = logged.find("BROWSER"); at != std::string::npos) logged.replace(at, 7, browser);
  EXPECT_TRUE(Logged(logged)) << logged;
  if (c.opened) {
    EXPECT_FALSE(engine.Find(kMsgPopup));
    ASSERT_TRUE(StepUntil([&] { return std::filesystem::exists(written); }));
    std::ifstream in(written);
    std::stringstream text;
    text << in.rdbuf();
    EXPECT_EQ(text.str(), "1\nhttp://127.0.0.1:1/leaderboard\n") << "one argument, the page";
  } else {
    ASSERT_TRUE(engine.Find(kMsgPopup));
    EXPECT_EQ(TextOf("MsgText"), ReadyController::kNoBrowserWords);
    Click(kMsgOkButton);
    EXPECT_FALSE(engine.Find(kMsgPopup));
    Click("ReportButton");
    EXPECT_EQ(TextOf("MsgText"), "Coming Soon...") << "the popup's own words come back";
  }
  std::filesystem::remove_all(dir);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, RankButton,
    ::testing::Values(
        RankCase{"DesktopWithBrowser", "desktop", "script", true,
                 "Leaderboard: http://127.0.0.1:1/leaderboard opened with BROWSER"},
        // The emulated phone has not signed in here, so the page is the whole board.
        RankCase{"AndroidWithBrowser", "android", "script", true,
                 "Leaderboard: http://127.0.0.1:1/leaderboard opened with BROWSER"},
        RankCase{
            "NoBrowser", "desktop", "", false,
            "Leaderboard: no browser is set (setting browser); the page is http://127.0.0.1:1/leaderboard"},
        RankCase{"BrowserThatDoesNotStart", "desktop", "no-such-browser-program", false,
                 "Leaderboard: cannot start the browser \"BROWSER\" for http://127.0.0.1:1/leaderboard"}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace ak
