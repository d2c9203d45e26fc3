// The pause and game-over popups: their buttons clicked as a player clicks them, the score
// reported and uploaded to a real agekeeper-server (or a responder for the answers a
// healthy server never gives).
#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <mutex>
#include <thread>

#include "app/load_controller.h"
#include "app/object_names.h"
#include "app/system_controller.h"
#include "data/durable_queue.h"
#include "data/pending_scores.h"
#include "data/run_id.h"
#include "platform/core/durable_file.h"
#include "platform/net/http_client.h"
#include "platform/services/games_service.h"
#include "platform/ui/button.h"
#include "platform/ui/label.h"
#include "platform/ui/ui_system.h"
#include "protocol/protocol.h"
#include "stage/gameover_popup_controller.h"
#include "tests/data/game_server.h"
#include "tests/stage/stage_fixture.h"
#include "tests/support/local_responder.h"
#include "tests/support/stand_in_server.h"

namespace ak {
namespace {

using namespace std::chrono_literals;

// Without AK_SOURCE_DIR the path is relative, so the tests must then be started from the top of
// the source tree.
std::filesystem::path ShippedTables() {
  const char* source = std::getenv("AK_SOURCE_DIR");
  return std::filesystem::path(source ? source : ".") / "assets" / "Data";
}

// Runs a playing stage with the HTTP client, the games service and the pause and game-over popups.
// Begin must come first in a test, because it opens the stage and names the server; GameOver and
// Click then drive the popups, and StepUntil waits for answers that arrive in real time.
class Popups : public test::StageTest {
 protected:
  explicit Popups(double requestTimeLimit = 0) {
    // The queue remembers for the whole process which runs were settled. Tests share one process,
    // so this memory is cleared before each of them.
    DurableQueue::ForgetThisStartForTesting();
    engine.AddSystem<ui::UiSystem>(engine, input, nullptr);
    // Zero means no limit of the test's own: the setting is then left alone.
    if (requestTimeLimit > 0)
      engine.settings().Set("request_timeout_seconds", std::to_string(requestTimeLimit));
    InstallHttpClient(engine);
    // The real loading scene is used, but the ready scene is a stub holding one object. Finding
    // ReadyMarker is how a test knows that the change of scene has finished.
    engine.scenes().Register("Loading", {BuildLoadingScene});
    engine.scenes().Register("Ready", {[](Engine& e) { e.CreateObject("ReadyMarker"); }});
  }

  // The run as the title leaves it: the server, the platform, the player's record.
  void Begin(const std::string& server, const std::string& platform = "desktop",
             const std::string& user = "Ana María") {
    engine.settings().Set("server", server);
    engine.settings().Set("platform", platform);
    engine.settings().Set("leaderboard_id", "board");
    // The kept scores go under the test's own root, so a test neither reads nor changes the scores
    // of a real installation.
    engine.settings().Set("pending_scores_file", Kept().string());
    games = &InstallGamesService(engine, GamesServiceConfig{server, user, ""});
    games->Activate();
    if (platform == "android") games->SignIn([](bool) {});
    OpenPlaying();
    UserData row;
    row.uID = user;
    // Assigning a list of one replaces whatever rows were there, so the player is row 0, whose id
    // the upload carries. This comes after OpenPlaying so that the row set here is the one in
    // force at game over.
    DataController::Instance()->userData = {row};
  }
  // Sets the score and the state directly instead of having the player killed, then steps once so
  // that the stage acts on the state. The score must be written first, as the popup reads it in
  // that step.
  void GameOver(int score) {
    Player()->playerData.GameScore = score;
    Stage()->stageState = StageState::GameOver;
    Step();
  }
  void Click(const std::string& name) {
    ScriptedInput click;
    // Stamped with the present game time, so the click is due at once; the steps after it let it
    // be delivered and acted on.
    click.time = engine.clock().Time();
    click.kind = ScriptedInput::Kind::kClick;
    click.name = name;
    input->SetScript({click});
    Step(3);
  }
  template <class Pred>
  bool StepUntil(Pred done) {
    // The limit is 10 s of real time, not game time, since the answers come from a server outside
    // the game's clock. The short sleep gives that server time to run between steps.
    auto end = std::chrono::steady_clock::now() + 10s;
    while (!done() && std::chrono::steady_clock::now() < end) {
      Step();
      std::this_thread::sleep_for(1ms);
    }
    // Asked once more after the loop, so a condition met by the last step still counts; false
    // means the time ran out.
    return done();
  }
  // For lines whose end varies, such as an error's details; Logged is used where the whole line is
  // known.
  bool LoggedStarting(std::string_view prefix) const {
    for (const std::string& m : Messages()) {
      if (m.starts_with(prefix)) return true;
    }
    return false;
  }
  // Find's result is used directly, so the exit button must be in the scene: call this after
  // GameOver.
  bool ExitUsable() const { return engine.Find(kPopupExitBtn)->GetComponent<ui::Button>()->Usable(); }
  std::string TextOf(const std::string& name) const {
    return engine.Find(name)->GetComponent<ui::Label>()->Text();
  }

  std::filesystem::path Kept() const { return Root() / "kept" / "scores.txt"; }

  // Set by Begin from the reference InstallGamesService returns, so the fixture does not delete
  // it; null before that.
  GamesService* games = nullptr;
};

class PopupsOnServer : public Popups {
 protected:
  // The sign-in leaves the user's key where the engine's settings point, and without that key the
  // server would refuse the upload. The check is an EXPECT because googletest's fatal assertions
  // cannot be used in a constructor.
  PopupsOnServer() { EXPECT_TRUE(server.SignInOnDevice("Ana María", engine.settings())); }
  test::GameServer server{ShippedTables()};
};

TEST_F(PopupsOnServer, OnDesktopTheUploadIsSentAtOnceAndOnlyItsYesOpensTheExit) {
  Begin(server.BaseUrl());
  GameOver(0);
  EXPECT_EQ(TextOf("PopupWaveText"), "1") << "the first wave is wave 1";
  EXPECT_EQ(TextOf("PopupScoreText"), "0");
  EXPECT_TRUE(Logged("Android Only Can Update Score"));
  EXPECT_FALSE(ExitUsable());
  // The click falls between the upload's start and its answer, while the button is still disabled.
  // The same click further down, after the success line, does leave the stage.
  Click(kPopupExitBtn);
  EXPECT_EQ(engine.scenes().ActiveName(), "Stage") << "a disabled exit does nothing";
  ASSERT_TRUE(StepUntil([&] { return Logged("Game Score Update Success"); }));
  EXPECT_TRUE(ExitUsable());
  auto best = server.store().top_scores(5);
  ASSERT_TRUE(best && best->size() == 1);
  EXPECT_EQ(best->front().id, "Ana María") << "the server-side id of row 0";
  EXPECT_EQ(best->front().wave, 99);

  Click(kPopupExitBtn);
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
  // Gives a line's position by comparing whole lines, which matters because one success line is
  // the tail of the other. A line that was not logged gives lines.size(), so a missing leaderboard
  // line fails the comparison below instead of passing it.
  auto at = [&](const char* m) { return std::find(lines.begin(), lines.end(), m) - lines.begin(); };
  EXPECT_LT(at("Score Update Success"), at("Game Score Update Success"));
  EXPECT_TRUE(ExitUsable());
  EXPECT_EQ(server.store().run_count("Ana María").value(), 1);
}

TEST_F(PopupsOnServer, AKeptScoreGoesBeforeTheNextUploadAndLeavesTheDevice) {
  const PendingScore elsewhere{"Ana María", 5, "http://elsewhere.example/", NewRunId()};
  // Two runs are already on the device before the stage opens: one for this server and one for
  // another. With the new run of 1234 this server should end up with two runs, and the other
  // server's record should stay in the file unchanged.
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

TEST_F(Popups, AScoreFromADeviceWithoutTheUsersKeyIsDroppedAndThePopupSaysWhy) {
  test::GameServer server{ShippedTables()};
  // The id's first login was on another device, and its key went there.
  Settings elsewhere;
  // The first login writes its key to a separate file, standing for the other device. The engine's
  // own settings know nothing of it, so the game uploads for an id that the server has already
  // tied to a key.
  elsewhere.Set("account_keys_file", (Root() / "other-device" / "account_keys.txt").string());
  ASSERT_TRUE(server.SignInOnDevice("Ana María", elsewhere));
  Begin(server.BaseUrl());
  GameOver(4321);
  ASSERT_TRUE(StepUntil([&] { return Logged("This device cannot write as Ana María."); }));
  Step();
  EXPECT_EQ(TextOf("PopupNoteText"), "This device cannot write as Ana María.");
  EXPECT_TRUE(ExitUsable()) << "a refusal must not trap the player";
  EXPECT_TRUE(PendingScores::Load(Kept()).empty()) << "refused, so not kept to be refused again";
  EXPECT_EQ(server.store().run_count("Ana María").value(), 0);
}

using Answer = test::StandInServer::Answer;

// One answer to an upload and what the game must make of it. A final refusal drops the run, while
// an answer that leaves the outcome open keeps it for another try.
struct UploadCase {
  const char* name;
  Answer answer;
  const char* logged;  // the line the answer leaves
  bool kept;           // whether a later upload could still succeed
};

// googletest finds this by its name and prints the case's name in failures, instead of the bytes
// of the struct.
void PrintTo(const UploadCase& c, std::ostream* os) {
  *os << c.name;
}

class UploadAnswers : public Popups, public ::testing::WithParamInterface<UploadCase> {
 protected:
  // The limit is a static constant, so it can be passed to the base before the members of this
  // class exist. At 1.5 s it ends a stalled request well inside the 10 s that StepUntil allows.
  UploadAnswers() : Popups(kTimeLimit) {}
  // Seconds of real time before the game gives up on a request, for the stalls.
  static constexpr double kTimeLimit = 1.5;
  test::StandInServer server{GetParam().answer};
};

TEST_P(UploadAnswers, TheRunIsKeptUntilTheServerSaysYesOrNoAndSentAgainAfterAWait) {
  Begin(server.Url());
  // Holding the answer back keeps the upload in flight for as long as the test needs to look at
  // the request and at the file on the disk. If the answer came at once, the record might already
  // be gone.
  server.HoldAnswers(true);
  GameOver(1234);
  EXPECT_EQ(TextOf("PopupNoteText"), "");
  ASSERT_TRUE(StepUntil([&] { return server.Uploads().size() == 1; }));
  const test::StandInServer::Upload first = server.Uploads().front();
  EXPECT_TRUE(protocol::IsRunId(first.runId)) << first.body;
  // The body is form-encoded: the space in the name becomes a plus sign, and the accented letter
  // becomes its two UTF-8 bytes, %C3%AD. The run's id is random, so it is taken from the upload
  // itself after its form has been checked.
  EXPECT_EQ(first.body, "GameCode=1&UserId=Ana+Mar%C3%ADa&GameScore=1234&GameWave=99&RunId=" + first.runId)
      << "the RunId goes last";
  EXPECT_EQ(first.key, "") << "this device keeps no key for the user there: sent without one";
  const PendingScore run{"Ana María", 1234, server.Url(), first.runId};
  EXPECT_EQ(PendingScores::Load(Kept()), std::vector<PendingScore>{run}) << "on the disk while in flight";
  server.HoldAnswers(false);

  ASSERT_TRUE(StepUntil([&] { return LoggedStarting(GetParam().logged); }));
  Step();
  EXPECT_TRUE(ExitUsable()) << "a failure must not trap the player";
  EXPECT_EQ(TextOf("PopupNoteText"), GetParam().kept ? "Not sent yet: the score will be sent later."
                                                     : "The server did not take the score.");
  const double failedAt = engine.clock().Time();
  if (!GetParam().kept) {
    EXPECT_TRUE(PendingScores::Load(Kept()).empty());
    EXPECT_TRUE(LoggedStarting("Score not kept: the server refused 1234: "));
    // Five seconds is well past the first retry wait of one second, so a run that was wrongly
    // queued would have been sent again by now.
    StepSeconds(5);
    EXPECT_EQ(server.Uploads().size(), 1u) << "a refused run is not sent again";
    return;
  }
  EXPECT_EQ(PendingScores::Load(Kept()), std::vector<PendingScore>{run});
  // Changed before the wait begins, so that the next try, whenever it comes, is the one that
  // succeeds and empties the file.
  server.SetAnswer(Answer::kYes);
  // Not before the first step of the ladder, or the server's Retry-After.
  const double wait = GetParam().answer == Answer::kTooMany ? test::StandInServer::kRetryAfterSeconds : 1.0;
  // Stops a tenth of a second short of the wait: with the usual 1.0 s, no second upload may be
  // seen after 0.9 s. For the 429 answer the server's own Retry-After takes the place of the
  // ladder's first step.
  StepSeconds(wait - 0.1);
  EXPECT_EQ(server.Uploads().size(), 1u)
      << "sent again too soon, " << engine.clock().Time() - failedAt << " s";
  ASSERT_TRUE(StepUntil([&] { return Logged("Kept score sent: 1234"); }));
  ASSERT_EQ(server.Uploads().size(), 2u);
  EXPECT_EQ(server.Uploads().back().runId, first.runId) << "the same run, so the server stores it once";
  EXPECT_TRUE(PendingScores::Load(Kept()).empty());
}

// A plain no, a 403 and a 400 are the server's decision on this run, so it is dropped. The 5xx
// answers, 408, 429, a redirect, a foreign page, an answer too long and a broken or silent
// connection say nothing final, so it is kept. Redirect and Page log the same line as No; what
// sets them apart is the note and the file.
INSTANTIATE_TEST_SUITE_P(
    Answers, UploadAnswers,
    ::testing::Values(
        UploadCase{"No", Answer::kNo, "Game Score Update Failed", false},
        UploadCase{"Banned", Answer::kBanned, "HTTP/1.1 403 Forbidden", false},
        UploadCase{"BadRequest", Answer::kBadRequest, "HTTP/1.1 400 Bad Request", false},
        UploadCase{"ServerError", Answer::kServerError, "HTTP/1.1 500 Internal Server Error", true},
        UploadCase{"Unavailable", Answer::kUnavailable, "HTTP/1.1 503 Service Unavailable", true},
        UploadCase{"RequestTimeout", Answer::kRequestTimeout, "HTTP/1.1 408 Request Timeout", true},
        UploadCase{"TooMany", Answer::kTooMany, "HTTP/1.1 429 Too Many Requests", true},
        UploadCase{"Redirect", Answer::kRedirect, "Game Score Update Failed", true},
        UploadCase{"Page", Answer::kPage, "Game Score Update Failed", true},
        UploadCase{"OverLong", Answer::kOverLong, "the answer is larger than 4194304 bytes", true},
        UploadCase{"Silent", Answer::kSilent, "Score kept for later: Operation timed out", true},
        UploadCase{"StallAfterHead", Answer::kStallAfterHead, "Score kept for later: Operation timed out",
                   true},
        UploadCase{"CutOff", Answer::kCutOff, "Score kept for later: transfer closed", true}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(Popups, AServerThatStaysDownIsAskedAgainAfterWaitsThatDouble) {
  test::StandInServer server{Answer::kUnavailable};
  Begin(server.Url());
  GameOver(7);
  ASSERT_TRUE(StepUntil([&] { return LoggedStarting("Score kept for later: "); }));
  // Game seconds at which each further upload was seen; the popup's own failure is the first.
  std::vector<double> at{engine.clock().Time()};
  // Each round waits for one upload more than the times noted so far and notes when it was seen.
  // It ends at four uploads, or when StepUntil runs out of time, which the size check below then
  // reports.
  while (at.size() < 4 && StepUntil([&] { return server.Uploads().size() > at.size(); }))
    at.push_back(engine.clock().Time());
  ASSERT_EQ(at.size(), 4u);
  for (size_t i = 1; i < at.size(); ++i) {
    // The waits are 1, 2 and 4 seconds for i = 1, 2 and 3. The tolerance of 0.3 s is there because
    // the times are noted after whole steps and include the request's way to the server and back.
    const double wait = 1 << (i - 1);
    EXPECT_NEAR(at[i] - at[i - 1], wait, 0.3) << "wait " << i;
  }
  const auto uploads = server.Uploads();
  for (const auto& u : uploads) EXPECT_EQ(u.runId, uploads.front().runId);
}

TEST_F(Popups, WithoutAPlayerRecordTheExitOpensWithANote) {
  test::StandInServer server;
  Begin(server.Url());
  // Must follow Begin, which puts the record in. With no row 0 there is no id to send under, so no
  // request is made and the exit opens without waiting for an answer.
  DataController::Instance()->userData.clear();
  GameOver(9);
  ASSERT_TRUE(StepUntil([&] { return ExitUsable(); }));
  EXPECT_EQ(TextOf("PopupNoteText"), "No player record is held: the score cannot be sent.");
  EXPECT_TRUE(server.Uploads().empty());
}

TEST_F(Popups, ARunThatCannotBeKeptIsSentAllTheSameAndTheNoteSaysSo) {
  // The kept file's folder is a file, so nothing can be written there.
  std::filesystem::create_directories(Kept().parent_path().parent_path());
  // The stream is a temporary that closes at the end of this statement, so the obstacle is on the
  // disk before Begin names the file behind it.
  std::ofstream(Kept().parent_path()) << "in the way";
  test::StandInServer server{Answer::kUnavailable};
  Begin(server.Url());
  GameOver(9);
  ASSERT_TRUE(StepUntil([&] { return ExitUsable(); }));
  // Failing to keep the run does not stop its one upload. The server's 503 then means that it is
  // neither stored there nor held here, and the note has to tell the player both.
  EXPECT_EQ(server.Uploads().size(), 1u);
  EXPECT_EQ(TextOf("PopupNoteText"), "Not sent, and this device could not keep the score.");
  EXPECT_TRUE(LoggedStarting("The run could not be kept on the device: "));
}

TEST_F(Popups, ADeviceThatKeepsTheRunButCannotLetItGoSaysSoOnce) {
  // The run is kept; from then on the folder takes no write (read-only, or full).
  int writes = 0;
  // Replaces the queue's writer for as long as this object lives. The first write, which keeps the
  // run, really happens; the second, which would take the run out after the server's yes, fails.
  // The lambda holds a reference to the counter, so the counter is declared first and outlives it.
  DurableQueue::ScopedWriter readOnly([&writes](const std::filesystem::path& file, std::string_view text) {
    if (++writes > 1)
      return Result<void>(Error{"cannot create " + file.string() + ".new: Permission denied"});
    return WriteFileDurably(file, text);
  });
  test::StandInServer server;
  Begin(server.Url());
  GameOver(9);
  ASSERT_TRUE(StepUntil([&] { return ExitUsable(); }));
  EXPECT_EQ(server.Uploads().size(), 1u);
  EXPECT_TRUE(Logged("Game Score Update Success"));
  EXPECT_EQ(TextOf("PopupNoteText"), "This device cannot keep runs.");
  int said = 0;
  for (const std::string& e : Errors())
    said += e.starts_with("This device cannot keep runs. Its data folder takes no writes: ");
  EXPECT_EQ(said, 1);
  // The file still holds the run, since its removal was never written. Load leaves it out because
  // the queue remembers that it was settled, and that memory is what prevents a second upload.
  EXPECT_TRUE(PendingScores::Load(Kept()).empty()) << "settled in this start, so not sent again";
  StepSeconds(5);
  EXPECT_EQ(server.Uploads().size(), 1u);
}

TEST_F(Popups, AnUnreachableServerKeepsTheScoreForLater) {
  // Nothing listens on this port, so the connection itself fails and no server has a say about the
  // run.
  const std::string dead = "http://127.0.0.1:" + std::to_string(test::ClosedPort()) + "/";
  Begin(dead);
  GameOver(55);
  ASSERT_TRUE(StepUntil([&] { return ExitUsable(); }));
  auto kept = PendingScores::Load(Kept());
  ASSERT_EQ(kept.size(), 1u);
  // The run's id is random, so it is copied from the loaded record to compare the other fields,
  // and its form is checked on its own.
  EXPECT_EQ(kept[0], (PendingScore{"Ana María", 55, dead, kept[0].runId}));
  EXPECT_TRUE(protocol::IsRunId(kept[0].runId));
}

// The phone's leaderboard failing must neither trap the player nor lose the run.
struct BoardCase {
  const char* name;
  bool serverUp;
};

class FailedBoard : public Popups, public ::testing::WithParamInterface<BoardCase> {};

// The leaderboard fails in both cases, and only the game server differs. When it takes the run,
// the note speaks of the leaderboard; when it is down, the note about the unsent score is shown
// instead, as that is the run still waiting.
TEST_P(FailedBoard, OnAndroidTheRunStillGoesToTheGameServer) {
  test::StandInServer server;
  server.SetBoardFails(true);
  const std::string url =
      GetParam().serverUp ? server.Url() : "http://127.0.0.1:" + std::to_string(test::ClosedPort()) + "/";
  Begin(url, "android");
  GameOver(321);
  ASSERT_TRUE(StepUntil([&] { return Logged("Score Update Failed"); }));
  ASSERT_TRUE(StepUntil([&] { return ExitUsable(); }));
  // This holds only because Logged compares whole lines: with the server up, the game server's
  // success line ends in these same words.
  EXPECT_FALSE(Logged("Score Update Success"));
  if (GetParam().serverUp) {
    EXPECT_TRUE(Logged("Game Score Update Success"));
    ASSERT_EQ(server.Uploads().size(), 1u);
    EXPECT_EQ(server.Uploads()[0].score, "321");
    EXPECT_TRUE(PendingScores::Load(Kept()).empty());
    EXPECT_EQ(TextOf("PopupNoteText"), "The leaderboard did not take the score.");
  } else {
    auto kept = PendingScores::Load(Kept());
    ASSERT_EQ(kept.size(), 1u);
    EXPECT_EQ(kept[0].score, 321);
    EXPECT_EQ(TextOf("PopupNoteText"), "Not sent yet: the score will be sent later.");
  }
  Click(kPopupExitBtn);
  ASSERT_TRUE(StepUntil([&] { return static_cast<bool>(engine.Find("ReadyMarker")); }));
}

INSTANTIATE_TEST_SUITE_P(Boards, FailedBoard,
                         ::testing::Values(BoardCase{"ServerUp", true}, BoardCase{"ServerDown", false}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(Popups, RetryLoadsAFreshStageAndExitGoesToTheReadyScene) {
  Begin("http://127.0.0.1:1/");
  // Kept to tell the two stages apart: both scenes are named Stage, so only a different controller
  // shows that a new one was loaded. Stage() is also tested below, as there may be none while the
  // loading scene is up.
  Ref<StageController> first = Stage();
  Press(Key::kEscape);
  Step(2);
  // The key has to come up again, or the second press later in this test would not count as a new
  // one.
  Release(Key::kEscape);
  Step();
  ASSERT_TRUE(engine.Find(kPausePopup));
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

// A batch of 50 spawns one second apart lasts far longer than the 0.2 s between waves, so about
// seven batches are under way after 1.5 s. Leaving the stage then has to end all of them, not just
// the latest.
TEST_F(Popups, LeavingAStageWhoseBatchesOverlapEndsEverySpawnerSequence) {
  // Waves come faster than their batches end, so the spawner runs many sequences at once.
  for (StageData& s : tables.stage) {
    // The tables are changed before Begin, because the stage opened there takes its waves from
    // them.
    s.sWaveDelay = 0.2f;
    s.sSpawnDelay = 1;
    s.sSpawnCount = 50;
  }
  Begin("http://127.0.0.1:1/");
  StepSeconds(1.5);
  Press(Key::kEscape);
  Step(2);
  Release(Key::kEscape);
  Step();
  ASSERT_TRUE(engine.Find(kPausePopup));
  Click("ExitBtn");
  ASSERT_TRUE(StepUntil([&] { return static_cast<bool>(engine.Find("ReadyMarker")); }));
  auto batchLines = [&] {
    int n = 0;
    for (const std::string& m : Messages()) n += m.starts_with("Enemy Spawn Count: ");
    return n;
  };
  EXPECT_GE(Count("Enemy Spawn Count: 50"), 3) << "batches that overlapped";
  // Counted only once the ready scene is up. The three seconds that follow would hold many wave
  // starts and several spawns of each batch, so a surviving sequence would add lines.
  const int before = batchLines();
  StepSeconds(3);
  EXPECT_EQ(batchLines(), before) << "a batch went on after its stage";
  EXPECT_EQ(engine.SequenceCount(), 0u);
}

TEST_F(Popups, LosingTheFocusPausesAPlayingStageAndNothingElse) {
  Begin("http://127.0.0.1:1/");
  input->LoseFocus();
  Step(2);
  EXPECT_TRUE(engine.Find(kPausePopup));
  EXPECT_EQ(Stage()->stageState, StageState::Pause) << "held with the stage until continue";
  Click(kContinueBtn);
  ASSERT_EQ(Stage()->stageState, StageState::Playing);

  // The pause popup was closed by the continue button above, so finding it after this point would
  // mean that the second loss of focus had opened it again.
  GameOver(0);
  input->LoseFocus();
  Step(2);
  EXPECT_FALSE(engine.Find(kPausePopup)) << "only a playing stage pauses";
  EXPECT_EQ(Stage()->stageState, StageState::Wait);
}

}  // namespace
}  // namespace ak
