// The title scene: its first frame, and the login paths from the button to the ready scene.
#include "app/object_names.h"
#include "frontend/title_controller.h"

#include <gtest/gtest.h>

#include <atomic>

#include "account_keys.hpp"
#include "app/system_controller.h"
#include "data/data_controller.h"
#include "data/pending_scores.h"
#include "frontend/ready_controller.h"
#include "platform/audio/audio_source.h"
#include "platform/audio/audio_system.h"
#include "platform/core/engine.h"
#include "platform/net/account_keys.h"
#include "platform/ui/slider.h"
#include "platform/ui/ui_system.h"
#include "tests/data/game_server.h"
#include "tests/frontend/front_fixture.h"
#include "tests/support/local_responder.h"

namespace ak {
namespace {

// Fixture for tests that drive the title scene through the real engine. Each test calls Start with
// a server address first, then Open, then presses buttons and steps frames, and judges the outcome
// by log lines, the active scene and the server's own state.
class Title : public test::FrontEnd {
 protected:
  // Start must have run. The assertion leaves only this function, so a failed load does not by
  // itself end the calling test.
  void Open() {
    ASSERT_TRUE(engine.scenes().LoadNow("Title"));
    Step();
  }
};

// A game server that gives one fixed answer to the login check and counts the checks.
class FixedLogin : public Title {
 protected:
  explicit FixedLogin(std::string answer = "1") : answer_(std::move(answer)) {
    // The route is in place before a test calls Start with the responder's address, so the first
    // login check already finds it.
    responder.server().Post("/LoginCheck.php", [this](const httplib::Request&, httplib::Response& res) {
      // Counted on arrival, before the sleep, so a check still waiting for its answer is included.
      ++checks;
      // Long enough in wall time for many frames to pass while the check is under way.
      std::this_thread::sleep_for(std::chrono::milliseconds(hold));
      res.set_content(answer_, "text/plain");
    });
  }
  test::LocalResponder responder;
  // Atomic because the handler reads and writes these on the responder's thread while the test
  // body uses them on its own.
  std::atomic<int> checks = 0;
  // Milliseconds, read afresh for each request, so a test can slow one check and let the next
  // answer at once.
  std::atomic<int> hold = 0;
  std::string answer_;
};

TEST(TitleVersion, TheLabelPutsOneSpaceEachSideOfTheVersion) {
  EXPECT_EQ(VersionLabel("1.0"), "Ver 1.0 Beta");
  EXPECT_STREQ(ApplicationVersion(), AK_TEST_VERSION);
}

TEST_F(Title, TheFirstFrameLoadsTheTablesFirstThenMusicVersionAndGamesService) {
  Start("http://127.0.0.1:1/");
  Open();
  std::vector<std::string> lines = Messages();
  // Stops the test here if a line is missing, since the copy of the first eight and the read of
  // lines[8] would run past the end.
  ASSERT_GE(lines.size(), 9u);
  EXPECT_EQ(
      std::vector<std::string>(lines.begin(), lines.begin() + 8),
      (std::vector<std::string>{"Get Stage Data from Tavrel server...", "Stage Data: StageData[]",
                                "Get Enemy Data from Tavrel server...", "Enemy Data: EnemyData[]",
                                "Get Character Data from Tavrel server...", "Character Data: CharacterData[]",
                                "Get Weapon Data from Tavrel server...", "Weapon Data: WeaponData[]"}));
  EXPECT_EQ(lines[8], "Games service: desktop stand-in active");
  EXPECT_TRUE(DataController::Instance()->CheckTables().ok());

  auto music = engine.Find("TitleSystem")->GetComponent<AudioSource>();
  EXPECT_TRUE(music->IsPlaying());
  EXPECT_TRUE(music->Loop());
  EXPECT_FLOAT_EQ(music->Volume(), 0.5f);
  EXPECT_EQ(TextOf("VersionText"), std::string("Ver ") + AK_TEST_VERSION + " Beta");
  EXPECT_TRUE(GamesServiceOf(engine)->Active());
  EXPECT_TRUE(Errors().empty()) << Errors().front();
}

TEST_F(Title, OnDesktopThePressChecksUTestAndTheRecordLeadsToTheReadyScene) {
  test::GameServer server{test::SourceDir() / "assets" / "Data"};
  Start(server.BaseUrl());
  Open();
  Click(kLoginButton);
  ASSERT_TRUE(StepUntilScene("Ready"));
  Step();
  EXPECT_TRUE(ReadyController::IsInitialized());
  int press = IndexOf("Login Start!!");
  // A negative index cast to size_t would become a huge one, so a missing line has to end the test
  // before the reads below.
  ASSERT_GE(press, 0);
  EXPECT_EQ(Messages()[static_cast<size_t>(press) + 1], "Editor Login");
  EXPECT_EQ(Messages()[static_cast<size_t>(press) + 2], "0") << "the whole answer is logged";
  EXPECT_EQ(Messages()[static_cast<size_t>(press) + 3], "Get User Data from Tavrel server...");
  EXPECT_LT(IndexOf("Get User Data completed!"), IndexOf("Target Scene: Loading"));
  EXPECT_LT(IndexOf("Target Scene: Loading"), IndexOf("Target Scene: Ready"));
  EXPECT_FALSE(Logged("Games service: sign-in is not available on this platform")) << "no sign-in step";
  EXPECT_EQ(DataController::Instance()->userData.at(0).uID, "UTest");
  EXPECT_EQ(SystemController::Instance()->targetScene, "Ready");
  auto stored = server.store().find_user("UTest");
  // Two layers to test: whether the store could be read, and whether it holds that user.
  ASSERT_TRUE(stored && stored->has_value());
  // The first login's key is kept for this server and user, readable by the player alone, and
  // is the one whose hash the server keeps; it never went to the log.
  const std::filesystem::path keys = account_keys::File(engine.settings());
  const std::string key = account_keys::Find(keys, server.BaseUrl(), "UTest");
  // Must hold before the log scan below: an empty text is found in every line, so the scan would
  // blame the log for a missing key.
  ASSERT_TRUE(account_keys::IsKey(key));
  EXPECT_EQ((*stored)->key_hash, server::account_key_hash(key));
  // Exact equality, so a single group or other bit fails it as surely as a missing owner bit.
  EXPECT_EQ(std::filesystem::status(keys).permissions() & std::filesystem::perms::all,
            std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
  for (const std::string& line : Messages()) EXPECT_EQ(line.find(key), std::string::npos) << line;
}

TEST_F(Title, ScoresKeptByAnEarlierSessionAreSentAfterTheLogin) {
  test::GameServer server{test::SourceDir() / "assets" / "Data"};
  ASSERT_TRUE(server.store().register_user("UTest"));
  auto kept = PendingScores::File(engine.settings());
  // Written before Start, so the game meets the file as a previous session would have left it.
  ASSERT_TRUE(
      PendingScores::Save(kept, {{"UTest", 300, server.BaseUrl()}, {"UTest", 900, server.BaseUrl()}}));
  Start(server.BaseUrl());
  Open();
  Step(3);
  EXPECT_EQ(server.store().run_count("UTest").value(), 0) << "nothing goes before the login";
  Click(kLoginButton);
  // Waits for the second of the two scores; the run count of 2 then shows that 300 was delivered
  // as well.
  ASSERT_TRUE(StepUntil([&] { return Logged("Kept score sent: 900"); }));
  EXPECT_EQ(server.store().run_count("UTest").value(), 2);
  EXPECT_TRUE(PendingScores::Load(kept).empty());
}

TEST_F(Title, OnAndroidTheSignedInUserNameIsTheIdThatIsChecked) {
  test::GameServer server{test::SourceDir() / "assets" / "Data"};
  // The name has letters outside ASCII, so the comparison of uID below also proves that its bytes
  // survive the trip to the server and back.
  Start(server.BaseUrl(), "android", "Łukasz Żółw");
  Open();
  Click(kLoginButton);
  ASSERT_TRUE(StepUntilScene("Ready"));
  EXPECT_TRUE(Logged("Games service: signed in as Łukasz Żółw"));
  EXPECT_FALSE(Logged("Editor Login"));
  EXPECT_EQ(DataController::Instance()->userData.at(0).uID, "Łukasz Żółw");
}

TEST_F(Title, ARefusedSignInLogsAndTheButtonWorksAgain) {
  // An empty user name makes the sign-in fail, so the login ends before any request and the dead
  // address does not matter.
  Start("http://127.0.0.1:1/", "android", "");
  Open();
  Click(kLoginButton);
  Step(2);
  EXPECT_EQ(Count("Login Failed!!"), 1);
  EXPECT_FALSE(Logged("Get User Data from Tavrel server..."));
  // After the first failure's line has stood and its second of back-off.
  StepSeconds(kStatusSeconds + 1);
  Click(kLoginButton);
  Step(2);
  EXPECT_EQ(Count("Login Start!!"), 2);
  EXPECT_EQ(Count("Login Failed!!"), 2);
  EXPECT_EQ(engine.scenes().ActiveName(), "Title");
}

class RefusingLogin : public FixedLogin, public ::testing::WithParamInterface<const char*> {
 protected:
  // GetParam is static and GoogleTest sets the value before building the fixture, so it can be
  // read here although the WithParamInterface base is constructed later.
  RefusingLogin() : FixedLogin(GetParam()) {}
};

TEST_P(RefusingLogin, AnythingButTheExactZeroIsARefusalAndTheTitleWaits) {
  Start(responder.Url());
  Open();
  Click(kLoginButton);
  ASSERT_TRUE(StepUntil([&] { return Logged("Login Failed..."); }));
  EXPECT_TRUE(Logged(GetParam()));
  EXPECT_FALSE(Logged("Get User Data from Tavrel server..."));
  // The refusal's line stands, then its second of back-off runs.
  StepSeconds(kStatusSeconds + 1);
  Click(kLoginButton);
  ASSERT_TRUE(StepUntil([&] { return Count("Login Failed...") == 2; }));
  // Counted at the server: one request for each of the two presses, with no silent retry.
  EXPECT_EQ(checks, 2);
  EXPECT_EQ(engine.scenes().ActiveName(), "Title");
}

// The first two would pass as zero if the answer were trimmed or parsed as a number; only a
// comparison of the whole text refuses them.
INSTANTIATE_TEST_SUITE_P(Answers, RefusingLogin, ::testing::Values("0\n", "0 ", "1", "banned"));

TEST_F(FixedLogin, PressesWhileACheckIsUnderWayStartNothing) {
  hold = 300;
  Start(responder.Url());
  Open();
  // The later presses fall at 0.1 and 0.2 game seconds, while the responder holds the first answer
  // for 300 ms of wall time.
  Play("0 click LoginButton\n0.1 click LoginButton\n0.2 click LoginButton");
  ASSERT_TRUE(StepUntil([&] { return Logged("Login Failed..."); }));
  EXPECT_EQ(Count("Login Start!!"), 1);
  EXPECT_EQ(checks, 1);
  hold = 0;
  StepSeconds(1);
  Click(kLoginButton);
  ASSERT_TRUE(StepUntil([&] { return Count("Login Failed...") == 2; }));
  EXPECT_EQ(checks, 2);
}

TEST_F(Title, AnUnreachableServerIsLoggedShownInWordsAndTheButtonWorksAgain) {
  // Nothing listens on this port, so the connection itself fails and no answer is ever read. That
  // is logged as an error, not as the refusal line "Login Failed...".
  Start("http://127.0.0.1:" + std::to_string(test::ClosedPort()) + "/");
  Open();
  Click(kLoginButton);
  ASSERT_TRUE(StepUntil([&] { return !Errors().empty(); }));
  EXPECT_FALSE(Errors().front().empty());
  EXPECT_FALSE(Logged("Login Failed..."));
  // Once "Connecting" has stood its time.
  EXPECT_TRUE(StepUntil([&] { return TextOf("StatusText").find("cannot be reached") != std::string::npos; }));
  // Nothing to do but wait out the back-off: a headless run may sleep until it is over.
  Step();
  const double wait = TitleController::Instance()->SecondsToWait();
  EXPECT_GT(wait, 0);
  ASSERT_TRUE(engine.IdleUntil());
  // The wake-up time is absolute wall time: with the clock at 12.0 and 0.8 seconds left to wait,
  // it is 12.8.
  EXPECT_NEAR(*engine.IdleUntil(), engine.clock().WallTime() + wait, 1e-9);
  StepSeconds(1);
  Click(kLoginButton);
  ASSERT_TRUE(StepUntil([&] { return Errors().size() == 2; }));
  EXPECT_EQ(Count("Login Start!!"), 2);
  EXPECT_EQ(engine.scenes().ActiveName(), "Title");
}

TEST_F(FixedLogin, EscapeQuitsAtOnceEvenWhileACheckIsUnderWay) {
  hold = 200;
  Start(responder.Url());
  Open();
  Click(kLoginButton);
  // Guards the premise: if the answer had already come, Escape would not be tested against a check
  // under way.
  ASSERT_FALSE(Logged("Login Failed..."));
  Play("0 key-down Escape");
  Step();
  EXPECT_TRUE(engine.QuitRequested());
  // Further frames after the quit, to show that the finishing step is not repeated.
  Step(2);
  EXPECT_EQ(Count("Game Finished"), 1);
}

TEST_F(Title, TheSoundPopupSetsTheVolumesAndKeepsThemForTheNextRun) {
  // Set before Start, so the slider has a stored value to show when the popup opens.
  engine.settings().Set("volume_effects", "0.4");
  Start("http://127.0.0.1:1/");
  Open();
  EXPECT_FALSE(engine.Find("SettingsPopup")) << "closed until asked for";
  Click("SettingsButton");
  ASSERT_TRUE(engine.Find("SettingsPopup"));
  EXPECT_FLOAT_EQ(engine.Find("EffectsSlider")->GetComponent<ui::Slider>()->Value(), 0.4f);
  // A press a quarter of the way along the music slider.
  auto track = ui::RectOnScreen(*engine.Find("MusicSlider")->GetComponent<ui::Rect>());
  ASSERT_TRUE(track);
  // The rectangle is x, y, width, height. A track at x 100 and 200 wide is pressed at 150, a
  // quarter along, which should give a volume of 0.25.
  const std::string at =
      std::to_string((*track)[0] + (*track)[2] / 4) + " " + std::to_string((*track)[1] + (*track)[3] / 2);
  Play("0 pointer-down " + at + "\n0.05 pointer-up " + at);
  Step(6);
  EXPECT_NEAR(engine.GetSystem<AudioSystem>()->MusicVolume(), 0.25f, 0.01f);
  // A separate Settings object read from disk, so the values come from the saved file and not from
  // the running engine's memory.
  Settings next;
  ASSERT_TRUE(next.LoadFile(SavedSettings()));
  // The fallback of -1 lies far outside the tolerance, so a key that was never saved fails the
  // check.
  EXPECT_NEAR(std::stof(next.GetOr("volume_music", "-1")), 0.25f, 0.01f);
  // Compared as text: moving the music slider must leave the other volume exactly as it was
  // stored.
  EXPECT_EQ(next.GetOr("volume_effects", ""), "0.4");
  Click("SettingsCloseBtn");
  EXPECT_FALSE(engine.Find("SettingsPopup"));
}

}  // namespace
}  // namespace ak
