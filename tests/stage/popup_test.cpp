// The pause and game-over popups: their buttons clicked as a player clicks them, the score
// reported and uploaded to a real agekeeper-server (or a responder for the answers a
// healthy server never gives).
#include <gtest/gtest.h>

#include <chrono>
#include <mutex>
#include <thread>

#include "app/load_controller.h"
#include "app/system_controller.h"
#include "data/pending_scores.h"
#include "platform/net/http_client.h"
#include "platform/services/games_service.h"
#include "platform/ui/button.h"
#include "platform/ui/label.h"
#include "platform/ui/ui_system.h"
#include "stage/gameover_popup_controller.h"
#include "tests/data/game_server.h"
#include "tests/stage/stage_fixture.h"
#include "tests/support/local_responder.h"

namespace ak {
namespace {

using namespace std::chrono_literals;

std::filesystem::path ShippedTables() {
  const char* source = std::getenv("AK_SOURCE_DIR");
  return std::filesystem::path(source ? source : ".") / "assets" / "Data";
}

class Popups : public test::StageTest {
 protected:
  Popups() {
    engine.AddSystem<ui::UiSystem>(engine, input, nullptr);
    InstallHttpClient(engine);
    engine.scenes().Register("Loading", {BuildLoadingScene});
    engine.scenes().Register("Ready", {[](Engine& e) { e.CreateObject("ReadyMarker"); }});
  }

  // The run as the title leaves it: the server, the platform, the player's record.
  void Begin(const std::string& server, const std::string& platform = "desktop",
             const std::string& user = "Ana María") {
    engine.settings().Set("server", server);
    engine.settings().Set("platform", platform);
    engine.settings().Set("leaderboard_id", "board");
    engine.settings().Set("pending_scores_file", Kept().string());
    games = &InstallGamesService(engine, GamesServiceConfig{server, user, ""});
    games->Activate();
    if (platform == "android") games->SignIn([](bool) {});
    OpenPlaying();
    UserData row;
    row.uID = user;
    DataController::Instance()->userData = {row};
  }
  void GameOver(int score) {
    Player()->playerData.GameScore = score;
    Stage()->stageState = StageState::GameOver;
    Step();
  }
  void Click(const std::string& name) {
    ScriptedInput click;
    click.time = engine.clock().Time();
    click.kind = ScriptedInput::Kind::kClick;
    click.name = name;
    input->SetScript({click});
    Step(3);
  }
  template <class Pred>
  bool StepUntil(Pred done) {
    auto end = std::chrono::steady_clock::now() + 10s;
    while (!done() && std::chrono::steady_clock::now() < end) {
      Step();
      std::this_thread::sleep_for(1ms);
    }
    return done();
  }
  bool ExitUsable() const { return engine.Find("PopupExitBtn")->GetComponent<ui::Button>()->Usable(); }
  std::string TextOf(const std::string& name) const {
    return engine.Find(name)->GetComponent<ui::Label>()->Text();
  }

  std::filesystem::path Kept() const { return Root() / "kept" / "scores.txt"; }

  GamesService* games = nullptr;
};

class PopupsOnServer : public Popups {
 protected:
  PopupsOnServer() { EXPECT_TRUE(server.store().register_user("Ana María")); }
  test::GameServer server{ShippedTables()};
};

TEST_F(PopupsOnServer, OnDesktopTheUploadIsSentAtOnceAndOnlyItsYesOpensTheExit) {
  Begin(server.BaseUrl());
  GameOver(0);
  EXPECT_EQ(TextOf("PopupWaveText"), "1") << "the first wave is wave 1";
  EXPECT_EQ(TextOf("PopupScoreText"), "0");
  EXPECT_TRUE(Logged("Android Only Can Update Score"));
  EXPECT_FALSE(ExitUsable());
  Click("PopupExitBtn");
  EXPECT_EQ(engine.scenes().ActiveName(), "Stage") << "a disabled exit does nothing";
  ASSERT_TRUE(StepUntil([&] { return Logged("Game Score Update Success"); }));
  EXPECT_TRUE(ExitUsable());
  auto best = server.store().top_scores(5);
  ASSERT_TRUE(best && best->size() == 1);
  EXPECT_EQ(best->front().id, "Ana María") << "the server-side id of row 0";
  EXPECT_EQ(best->front().wave, 99);

  Click("PopupExitBtn");
  ASSERT_TRUE(StepUntil([&] { return static_cast<bool>(engine.Find("ReadyMarker")); }));
  EXPECT_EQ(SystemController::Instance()->targetScene, "Ready");
}

TEST_F(PopupsOnServer, OnAndroidTheLeaderboardHearsOfTheScoreBeforeTheUpload) {
  Begin(server.BaseUrl(), "android");
  GameOver(4200);
  EXPECT_TRUE(Logged("Game Result: wave 1, score 4200"));
  EXPECT_FALSE(Logged("Android Only Can Update Score"));
  ASSERT_TRUE(StepUntil([&] { return Logged("Game Score Update Success"); }));
  auto lines = Messages();
  auto at = [&](const char* m) { return std::find(lines.begin(), lines.end(), m) - lines.begin(); };
  EXPECT_LT(at("Score Update Success"), at("Game Score Update Success"));
  EXPECT_TRUE(ExitUsable());
  EXPECT_EQ(server.store().run_count("Ana María").value(), 1);
}

TEST_F(PopupsOnServer, OnAndroidAFailedReportSendsNoUploadAndKeepsTheExitShut) {
  Begin(server.BaseUrl(), "android", "somebody unknown");
  GameOver(10);
  ASSERT_TRUE(StepUntil([&] { return Logged("Score Update Failed"); }));
  Step(10);
  EXPECT_FALSE(Logged("Game Score Update Success"));
  EXPECT_FALSE(Logged("Game Score Update Failed"));
  EXPECT_FALSE(ExitUsable());
}

TEST_F(PopupsOnServer, AKeptScoreGoesBeforeTheNextUploadAndLeavesTheDevice) {
  const PendingScore elsewhere{"Ana María", 5, "http://elsewhere.example/"};
  ASSERT_TRUE(PendingScores::Save(Kept(), {{"Ana María", 777, server.BaseUrl()}, elsewhere}));
  Begin(server.BaseUrl());
  GameOver(1234);
  ASSERT_TRUE(
      StepUntil([&] { return Logged("Game Score Update Success") && Logged("Kept score sent: 777"); }));
  Step(5);
  EXPECT_EQ(server.store().run_count("Ana María").value(), 2);
  EXPECT_EQ(PendingScores::Load(Kept()), std::vector<PendingScore>{elsewhere})
      << "only this server's runs go to it";
}

struct UploadAnswer {
  int status;
  const char* body;
  const char* logged;  // the line the answer leaves
  bool kept;           // whether a later upload could still succeed
};

class UploadAnswers : public Popups, public ::testing::WithParamInterface<UploadAnswer> {
 protected:
  UploadAnswers() {
    responder.server().Post("/ScoreUpdate.php", [this](const httplib::Request& req, httplib::Response& res) {
      std::lock_guard lock(mutex);
      body = req.body;
      res.status = GetParam().status;
      res.set_content(GetParam().body, "text/plain");
    });
  }
  test::LocalResponder responder;
  std::mutex mutex;
  std::string body;
};

TEST_P(UploadAnswers, AFailureOpensTheExitWithANoteAndKeepsOnlyWhatTheServerCouldStillTake) {
  Begin(responder.Url());
  GameOver(1234);
  EXPECT_EQ(TextOf("PopupNoteText"), "");
  ASSERT_TRUE(StepUntil([&] { return Logged(GetParam().logged); }));
  Step();
  EXPECT_TRUE(ExitUsable()) << "a failure must not trap the player";
  EXPECT_EQ(TextOf("PopupNoteText"), GetParam().kept ? "Not sent yet: the score will be sent later."
                                                     : "The server did not take the score.");
  std::vector<PendingScore> kept;
  if (GetParam().kept) kept.push_back({"Ana María", 1234, responder.Url()});
  EXPECT_EQ(PendingScores::Load(Kept()), kept);
  std::lock_guard lock(mutex);
  EXPECT_EQ(body, "GameCode=1&UserId=Ana+Mar%C3%ADa&GameScore=1234&GameWave=99");
}

INSTANTIATE_TEST_SUITE_P(Answers, UploadAnswers,
                         ::testing::Values(UploadAnswer{200, "1", "Game Score Update Failed", false},
                                           UploadAnswer{200, "0\n", "Game Score Update Failed", false},
                                           UploadAnswer{403, "banned", "HTTP/1.1 403 Forbidden", false},
                                           UploadAnswer{500, "0", "HTTP/1.1 500 Internal Server Error",
                                                        true}));

TEST_F(Popups, AnUnreachableServerKeepsTheScoreForLater) {
  const std::string dead = "http://127.0.0.1:" + std::to_string(test::ClosedPort()) + "/";
  Begin(dead);
  GameOver(55);
  ASSERT_TRUE(StepUntil([&] { return ExitUsable(); }));
  EXPECT_EQ(PendingScores::Load(Kept()), (std::vector<PendingScore>{{"Ana María", 55, dead}}));
}

TEST_F(Popups, RetryLoadsAFreshStageAndExitGoesToTheReadyScene) {
  Begin("http://127.0.0.1:1/");
  Ref<StageController> first = Stage();
  Press(Key::kEscape);
  Step(2);
  Release(Key::kEscape);
  Step();
  ASSERT_TRUE(engine.Find("PausePopup"));
  Click("RetryBtn");
  ASSERT_TRUE(
      StepUntil([&] { return engine.scenes().ActiveName() == "Stage" && Stage() && Stage() != first; }));
  EXPECT_EQ(SystemController::Instance()->targetScene, "Stage");
  Step(5);
  EXPECT_EQ(Stage()->stageState, StageState::Playing) << "the fresh stage runs from Init";

  Press(Key::kEscape);
  Step(2);
  Release(Key::kEscape);
  Step();
  Click("ExitBtn");
  ASSERT_TRUE(StepUntil([&] { return static_cast<bool>(engine.Find("ReadyMarker")); }));
  EXPECT_EQ(SystemController::Instance()->targetScene, "Ready");
}

TEST_F(Popups, LosingTheFocusPausesAPlayingStageAndNothingElse) {
  Begin("http://127.0.0.1:1/");
  input->LoseFocus();
  Step(2);
  EXPECT_TRUE(engine.Find("PausePopup"));
  EXPECT_EQ(Stage()->stageState, StageState::Wait);
  Click("ContinueBtn");
  ASSERT_EQ(Stage()->stageState, StageState::Playing);

  GameOver(0);
  input->LoseFocus();
  Step(2);
  EXPECT_FALSE(engine.Find("PausePopup")) << "only a playing stage pauses";
  EXPECT_EQ(Stage()->stageState, StageState::Wait);
}

}  // namespace
}  // namespace ak
