// The ready scene: the user's id and score, the choice of character, the popup, the rank
// button, start, back and Escape, clicked through the interface as a player would.
#include "app/object_names.h"
#include "frontend/ready_controller.h"

#include <gtest/gtest.h>

#include <atomic>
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

// Each test calls Open first: it fills data and loads the scene, and the helpers below look their
// objects up in the engine that comes from test::FrontEnd.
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
    // Characters 1 and 2 get made-up stats while row 0 stays as shipped. 12.5 must show with its
    // fraction and 10 without a decimal point.
    data->charData.at(1).cPower = 12.5f;
    data->charData.at(2).cPower = 10;
    data->charData.at(2).cHealth = 100;
    UserData user;
    user.uID = "Ana María";
    // The stored score differs from the 4321 that ReadyOnServer records, so the text tells which
    // of the two is on show.
    user.uGameScore = 120;
    data->userData = {user};
    // Marked before the load, because the scene reads the tables and the user's record from this
    // object, and later loads need it too.
    engine.scenes().KeepAcrossLoads(system);
    // A failed ASSERT here returns from Open only; the test that called it runs on.
    ASSERT_TRUE(engine.scenes().LoadNow("Ready"));
    Step();
    // Dropping the lines of the load and the first frame lets tests count and order only what
    // their own actions log.
    engine.log().ClearLines();
  }

  // The object must be findable, since the result of Find is used without a check.
  float X(const std::string& name) const {
    return engine.Find(name)->GetComponent<ui::Rect>()->WorldPosition().x;
  }
  // A hidden object is not found by name, so the list holds just the previews on show. Comparing
  // it with a one-name list also proves that the other two are hidden.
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
    // With the group at x = 300 and character 2 chosen, buttons 0 and 1 must be at 300 and button
    // 2 at 350.
    float line = X("SelectGroup");
    for (int i = 0; i < 3; ++i) {
      EXPECT_FLOAT_EQ(X("Character_" + std::to_string(i)), i == chosen ? line + 50 : line) << i;
    }
  }
  // One source carries both the scene's looping music and the button clicks. OneShotsPlaying
  // leaves the music out, so 0 means that no click sounded.
  Ref<AudioSource> Sound() const { return engine.Find("ReadySystem")->GetComponent<AudioSource>(); }

  Ref<DataController> data;
};

class ReadyOnServer : public Ready {
 protected:
  // EXPECT rather than ASSERT, because ASSERT returns from the function and cannot be used in a
  // constructor. The server member is already built when this body runs.
  ReadyOnServer() {
    EXPECT_TRUE(server.store().register_user("Ana María"));
    EXPECT_TRUE(server.store().record_run("Ana María", 4321, 7));
  }
  test::GameServer server{test::SourceDir() / "assets" / "Data"};
};

// The texts are read straight after Open for the stored values, then frames are stepped until the
// server's score replaces the stored one.
TEST_F(ReadyOnServer, TheStoredScoreShowsFirstAndTheRefreshedOneWhenItArrives) {
  Open(server.BaseUrl());
  EXPECT_EQ(TextOf("UserIdText"), "Ana María");
  EXPECT_EQ(TextOf("GameScoreText"), "120");
  ASSERT_TRUE(StepUntil([&] { return TextOf("GameScoreText") == "4321"; }));
  // The refresh must reach the held record as well as the text, since later scenes share that
  // record.
  EXPECT_EQ(data->userData.at(0).uGameScore, 4321);
  auto music = engine.Find("ReadySystem")->GetComponent<AudioSource>();
  EXPECT_TRUE(music->IsPlaying());
  EXPECT_TRUE(music->Loop());
}

TEST_F(Ready, AFailedRefreshLeavesTheStoredScore) {
  // Nothing listens on a closed port, so the refresh ends in an error instead of an answer.
  Open("http://127.0.0.1:" + std::to_string(test::ClosedPort()) + "/");
  ASSERT_TRUE(StepUntil([&] { return !Errors().empty(); }));
  // A few frames after the error give a wrong overwrite of the score the chance to show.
  Step(3);
  EXPECT_EQ(TextOf("GameScoreText"), "120");
}

TEST_F(Ready, TheSceneOpensWithTheFirstCharacterChosen) {
  // These tests need no answer from a server: the scene has to work from the tables and the record
  // that Open put in place.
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
  // Choosing logs one line for a preview, three in all. Open has cleared the log, so lines from
  // the scene's own opening are not in the sum.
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
  // Read before the next choice, whose click could add another sound to the count.
  EXPECT_EQ(Sound()->OneShotsPlaying(), 1) << "the click sound";

  // Going from 2 to 1 checks that the earlier choice is undone: its button returns to the line and
  // its preview goes away.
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
  // OK only hides the popup. It has to stay usable, which the second press of the report button
  // proves.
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
  // START loads the Loading scene, and targetScene names the scene wanted after it, so the two
  // names differ.
  EXPECT_EQ(SystemController::Instance()->targetScene, "Stage");
  // The line must exist before its place is compared: a missing line with a negative index would
  // satisfy the order check below by itself.
  EXPECT_GE(IndexOf("Game Start!!"), 0);
  EXPECT_LT(IndexOf("Game Start!!"), IndexOf("Target Scene: Loading"));
  EXPECT_EQ(data->selectedChar, 1) << "the stage reads the choice";
}

// START asks the server for the run; the stage loads with the ticket it dealt, or without one
// when none comes within the two seconds, and the player waits no longer.
enum class RunServer { kDeals, kNone, kSilent };

// The same steps run against a server that deals a run, an address where none answers, and one
// that answers too late.
class ReadyStart : public Ready, public ::testing::WithParamInterface<RunServer> {};

TEST_P(ReadyStart, AsksForTheRunAndLoadsTheStageWithOrWithoutItsTicket) {
  test::GameServer server{test::SourceDir() / "assets" / "Data"};
  ASSERT_TRUE(server.store().register_user("Ana María").ok());
  test::LocalResponder silent;
  silent.server().Post("/RunStart.php", [](const httplib::Request&, httplib::Response& res) {
    // Four seconds is longer than both START's own two-second wait and the 3.5 s limit below, so
    // the case passes only if START gives up by itself.
    std::this_thread::sleep_for(std::chrono::seconds(4));
    res.set_content("late", "text/plain");
  });
  const RunServer kind = GetParam();
  // Both servers are built for each case, but the game is given just the address that its case
  // calls for.
  Open(kind == RunServer::kDeals  ? server.BaseUrl()
       : kind == RunServer::kNone ? "http://127.0.0.1:1/"
                                  : silent.Url());
  // Asking for a run is a write: the device keeps the key its login brought.
  if (kind == RunServer::kDeals) {
    // Done after Open, into the settings of the engine that is already started, and before START
    // sends its request.
    ASSERT_TRUE(server.SignInOnDevice("Ana María", engine.settings()));
  }
  Click(kStartButton);
  // Real time, not game time: the responder sleeps in real seconds, and the bound is about how
  // long the player sits waiting.
  const auto asked = std::chrono::steady_clock::now();
  ASSERT_TRUE(StepUntilScene("Loading"));
  // Two seconds of waiting plus 1.5 s of slack for slow machines, still short of the four seconds
  // after which the late answer would come.
  EXPECT_LT(std::chrono::steady_clock::now() - asked, std::chrono::milliseconds(3500))
      << "START held the player past its bound";
  EXPECT_LT(IndexOf("Run Start: asking the server for the run"), IndexOf("Target Scene: Loading"));
  // These are beginnings only. A refused connection names its cause, while the silent server's
  // case leaves open the words after the bracket.
  const char* says = kind == RunServer::kDeals  ? "Run Start: the server dealt the run"
                     : kind == RunServer::kNone ? "Run Start: no run from the server (Failed to connect"
                                                : "Run Start: no run from the server (";
  bool said = false;
  for (const std::string& m : Messages()) said = said || m.starts_with(says);
  EXPECT_TRUE(said) << says;
  // Checks both directions at once: a ticket that decodes when the server dealt one, and none that
  // decodes in the other two cases.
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
  // A play script has a time in seconds and then an action on each line. No key-up follows, so the
  // key is still held during the single frame stepped next.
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
  // A fresh Settings object reads the file from disk, so the choice is shown to be written out and
  // not just held in the engine's memory.
  Settings next;
  ASSERT_TRUE(next.LoadFile(SavedSettings()));
  EXPECT_EQ(next.Get(kChosenCharacterKey), "2");

  // Pairs of kept text and expected choice. 0 to 2 name characters; 3 is past the last and -1
  // before the first. 1x must give 0, although a parser that stops at the first bad character
  // would read it as 1.
  const std::pair<const char*, int> kept[] = {{"2", 2},  {"1", 1},  {"0", 0}, {"3", 0},
                                              {"-1", 0}, {"1x", 0}, {"", 0}};
  for (auto [text, chosen] : kept) {
    SCOPED_TRACE(std::string("kept \"") + text + "\"");
    engine.settings().Set(kChosenCharacterKey, text);
    // The DataController lives on across this load with the previous row's choice in it, so the
    // scene has to set selectedChar again from the setting. After the row for 2, the row for 1
    // must end at 1.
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
  // Also the ending of the test's name and part of its folder's name, so it must be unique and
  // made of letters and digits.
  const char* name;
  const char* platform;
  const char* browser;  // "script": a program that writes down its arguments
  bool opened;
  // The word BROWSER stands for the value of the setting, because the script's path is known only
  // at run time.
  const char* logged;
};

class RankButton : public Ready, public ::testing::WithParamInterface<RankCase> {};

TEST_P(RankButton, OpensTheLeaderboardPageOrSaysWhyNot) {
  const RankCase& c = GetParam();
  // One folder per case keeps the cases from reading each other's script and arguments when they
  // run side by side.
  const std::filesystem::path dir =
      std::filesystem::path(::testing::TempDir()) / ("ak-rank-" + std::string(c.name));
  std::filesystem::create_directories(dir);
  const std::filesystem::path script = dir / "browser", written = dir / "arguments";
  // A file left by an earlier run would satisfy the wait below before the browser had written
  // anything.
  std::filesystem::remove(written);
  {
    // The inner block closes the stream, so the script is complete on disk and no longer open for
    // writing when it is started.
    std::ofstream out(script);
    // The script writes the number of its arguments and then each one on its own line. It writes
    // to a .new file and renames it, so the awaited name appears only once its content is whole.
    out << "#!/bin/sh\nprintf '%s\\n' \"$#\" \"$@\" > '" << written.string() << ".new'\nmv '"
        << written.string() << ".new' '" << written.string() << "'\n";
  }
  std::filesystem::permissions(script, std::filesystem::perms::owner_all);
  const std::string browser = std::string(c.browser) == "script" ? script.string() : c.browser;
  // Set before Open, so the scene finds the setting in place from its first frame.
  engine.settings().Set("browser", browser);
  Open("http://127.0.0.1:1/", c.platform);

  Click("RankButton");
  EXPECT_EQ(Sound()->OneShotsPlaying(), 1);
  std::string logged = c.logged;
  // Swaps the seven letters of BROWSER for the real value. The NoBrowser line does not hold the
  // word and is left as it is.
  if (auto at = logged.find("BROWSER"); at != std::string::npos) logged.replace(at, 7, browser);
  EXPECT_TRUE(Logged(logged)) << logged;
  if (c.opened) {
    EXPECT_FALSE(engine.Find(kMsgPopup));
    // The browser is a process of its own and may finish some frames after the click, so its file
    // is awaited.
    ASSERT_TRUE(StepUntil([&] { return std::filesystem::exists(written); }));
    std::ifstream in(written);
    std::stringstream text;
    text << in.rdbuf();
    // The leading 1 is the argument count: the address arrived whole, as one argument. The base
    // address already ends in a slash, so the page's name follows it directly.
    EXPECT_EQ(text.str(), "1\nhttp://127.0.0.1:1/leaderboard\n") << "one argument, the page";
  } else {
    ASSERT_TRUE(engine.Find(kMsgPopup));
    EXPECT_EQ(TextOf("MsgText"), ReadyController::kNoBrowserWords);
    Click(kMsgOkButton);
    EXPECT_FALSE(engine.Find(kMsgPopup));
    // RANK and the report button share one popup, so the words that RANK put there must not remain
    // for the next use.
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

namespace ak {
namespace {

// The daily run: DAILY where the player sees it, beside START; the day's ticket it asks for;
// the rank on today's board with the time left; and without the server, a note and START.
class ReadyDaily : public Ready {
 protected:
  // Left and top are the smallest x and y: y grows downwards, from 0 at the top to 1080.
  struct Box {
    float left, top, width, height;
  };
  // Where the object is drawn, in reference pixels; none when not shown.
  std::optional<Box> Drawn(const std::string& name) const {
    ObjectRef o = engine.Find(name);
    if (!o || !o->ActiveInHierarchy()) return std::nullopt;
    auto rect = o->GetComponent<ui::Rect>();
    // The centre comes from the screen and the size from the rect's own box, whose entries 2 and 3
    // are width and height. A centre of (960, 540) with a 200 by 80 box gives left 860 and top
    // 500.
    auto centre = rect ? ui::RectCentreOnScreen(*rect) : std::nullopt;
    if (!centre) return std::nullopt;
    auto box = rect->LocalBox();
    return Box{centre->x - box[2] / 2, centre->y - box[3] / 2, box[2], box[3]};
  }
  // The whole box has to fit the 1920 by 1080 reference screen; touching an edge still counts as
  // inside.
  static bool OnScreen(const Box& b) {
    return b.left >= 0 && b.top >= 0 && b.left + b.width <= 1920 && b.top + b.height <= 1080;
  }
  void PressWhereDrawn(const std::string& name) {
    auto box = Drawn(name);
    ASSERT_TRUE(box) << name << " is not drawn";
    // The press goes to a point on the screen rather than to a named object, so it also tests that
    // the button really takes presses at the place where it is drawn.
    const std::string xy =
        std::to_string(box->left + box->width / 2) + " " + std::to_string(box->top + box->height / 2);
    Play("0 pointer-down " + xy + "\n0.02 pointer-up " + xy);
    // Three frames at 60 a second last 0.05 s, enough for the release at 0.02 s to be played too.
    Step(3);
  }
  // Taken from the system clock as a UTC day number, the form in which a ticket and a checked play
  // carry their day.
  int64_t Today() const {
    return protocol::UtcDayOf(std::chrono::duration_cast<std::chrono::milliseconds>(
                                  std::chrono::system_clock::now().time_since_epoch())
                                  .count());
  }
};

TEST_F(ReadyDaily, DailyStandsOnScreenBesideStartAndAPressWhereItIsDrawnPlaysTheDaysSeed) {
  test::GameServer server{test::SourceDir() / "assets" / "Data"};
  ASSERT_TRUE(server.store().register_user("Ana María").ok());
  Open(server.BaseUrl());
  ASSERT_TRUE(server.SignInOnDevice("Ana María", engine.settings()));
  const auto daily = Drawn(kDailyButton), start = Drawn(kStartButton);
  ASSERT_TRUE(daily && start);
  EXPECT_TRUE(OnScreen(*daily));
  EXPECT_EQ(TextOf(std::string(kDailyButton) + "Label"), "DAILY");
  // On START's row, left of it, not over it, and close by.
  EXPECT_NEAR(daily->top + daily->height / 2, start->top + start->height / 2, 1);
  // Together with the next line this keeps the gap from 0 up to just under 60 pixels: DAILY ending
  // at 900 with START beginning at 940 leaves 40.
  EXPECT_LE(daily->left + daily->width, start->left);
  EXPECT_LT(start->left - (daily->left + daily->width), 60);
  // Nor over any other button or text of the scene.
  for (const char* other :
       {"Character_0", "Character_1", "Character_2", "BackButton", "RankButton", "ReportButton",
        "CharPowerText", "CharHealthText", kDailyRankText, kDailyNoteText}) {
    auto o = Drawn(other);
    ASSERT_TRUE(o) << other;
    // Two boxes are apart when one ends before the other begins, across or down; a shared edge
    // still counts as apart.
    const bool apart = o->left + o->width <= daily->left || daily->left + daily->width <= o->left ||
                       o->top + o->height <= daily->top || daily->top + daily->height <= o->top;
    EXPECT_TRUE(apart) << other << " lies under DAILY";
  }
  // The loop above has already required both texts to be drawn, so Drawn has a value to
  // dereference here.
  for (const char* text : {kDailyRankText, kDailyNoteText}) EXPECT_TRUE(OnScreen(*Drawn(text))) << text;

  PressWhereDrawn(kDailyButton);
  ASSERT_TRUE(StepUntilScene("Loading"));
  EXPECT_GE(IndexOf("Daily Start: asking the server for the day's run"), 0);
  EXPECT_LT(IndexOf("Daily Start: the server dealt the day's run"), IndexOf("Target Scene: Loading"));
  EXPECT_EQ(SystemController::Instance()->targetScene, "Stage");
  const auto ticket = protocol::DecodeRunTicket(data->runTicket);
  ASSERT_TRUE(ticket) << data->runTicket;
  EXPECT_EQ(ticket->day, Today()) << "a ticket of today's daily run";
}

TEST_F(ReadyDaily, TheRankOnTodaysBoardAndTheTimeLeftShowAndRunDown) {
  test::GameServer server{test::SourceDir() / "assets" / "Data"};
  server::Store& store = server.store();
  ASSERT_TRUE(store.register_user("Ana María").ok());
  ASSERT_TRUE(store.register_user("Bo").ok());
  // Two checked daily runs of today: Bo's is the better one.
  int n = 0;
  for (auto [user, score] : {std::pair<const char*, int>{"Ana María", 300}, {"Bo", 800}}) {
    // Each run needs its own id: the first is daily-run-1-0123456789 and the second
    // daily-run-2-0123456789.
    const std::string run = "daily-run-" + std::to_string(++n) + "-0123456789";
    ASSERT_TRUE(store.record_run(user, score, 3, run).ok());
    // The order matters: the run is recorded, its replay is kept, and the verdict is then given
    // under the run id that the kept replay carries.
    auto kept = store.keep_replay(user, run, "bytes");
    ASSERT_TRUE(kept.ok());
    ASSERT_TRUE(store
                    .set_verdict(kept->replay.run, server::ReplayState::Verified, "",
                                 server::CheckedPlay{std::nullopt, "frames-" + run, Today()})
                    .ok());
  }
  Open(server.BaseUrl());
  // Open holds Ana María's record. Her 300 stands below Bo's 800, which makes her second of two.
  ASSERT_TRUE(StepUntil([&] { return TextOf(kDailyRankText).starts_with("TODAY: #2 OF 2 - "); }))
      << TextOf(kDailyRankText);
  // Reads the clock after the separator as seconds, so 01:02:03 gives 3723. It uses EXPECT because
  // ASSERT cannot be used in a lambda that returns a value.
  auto left = [&] {
    const std::string text = TextOf(kDailyRankText);
    const auto line = text.substr(text.find(" - ") + 3);
    int h = 0, m = 0, s = 0;
    EXPECT_EQ(std::sscanf(line.c_str(), "%d:%d:%d LEFT", &h, &m, &s), 3) << line;
    return h * 3600 + m * 60 + s;
  };
  const int first = left();
  EXPECT_GT(first, 0);
  // The time left runs to the end of the day, so it can be no more than the 86,400 seconds of one.
  EXPECT_LE(first, 86'400);
  Step(121);  // two seconds of game time
  // The text shows whole seconds, so a reading may fall one to either side: from 5000, anything
  // from 4997 to 4999 passes.
  EXPECT_NEAR(left(), first - 2, 1) << "the time left runs down between answers";
  EXPECT_TRUE(TextOf(kDailyNoteText).empty());
}

// Offline, a refused or failing server, or one that does not answer in time: DAILY says it
// needs the server, the scene stays, and START still plays.
enum class DailyServer { kNone, kFails, kSilent };

class ReadyDailyOffline : public ReadyDaily, public ::testing::WithParamInterface<DailyServer> {};

TEST_P(ReadyDailyOffline, DailySaysItNeedsTheServerAndStartStillPlays) {
  test::LocalResponder failing;
  failing.server().Post(".*", [](const httplib::Request& req, httplib::Response& res) {
    // START's request carries no Daily=1 and fails at once, even in the silent case, so the last
    // step of the test is not held up by the sleep below.
    if (req.path == "/RunStart.php" && req.body.find("Daily=1") == std::string::npos) {
      res.status = 500;
      return;
    }
    // Only the daily request is held back. GetParam is static, so the handler can call it without
    // capturing the test.
    if (GetParam() == DailyServer::kSilent && req.path == "/RunStart.php")
      std::this_thread::sleep_for(std::chrono::seconds(3));
    res.status = 503;
    res.set_content("store unavailable", "text/plain");
  });
  Open(GetParam() == DailyServer::kNone ? "http://127.0.0.1:" + std::to_string(test::ClosedPort()) + "/"
                                        : failing.Url());
  PressWhereDrawn(kDailyButton);
  ASSERT_TRUE(StepUntil([&] { return IndexOf("Daily Start: asking the server for the day's run") >= 0; }));
  // The three cases fail for different reasons and after different times, yet the player must read
  // the same words in each.
  ASSERT_TRUE(StepUntil([&] { return TextOf(kDailyNoteText) == ReadyController::kDailyNeedsServerWords; }));
  EXPECT_TRUE(OnScreen(*Drawn(kDailyNoteText)));
  EXPECT_EQ(engine.scenes().ActiveName(), "Ready");
  // A failed request must leave no ticket behind, or the START pressed below would carry it into
  // the stage.
  EXPECT_TRUE(data->runTicket.empty());
  bool said = false;
  for (const std::string& m : Messages())
    said = said || m.starts_with("Daily Start: no daily run without the server (");
  EXPECT_TRUE(said);
  EXPECT_TRUE(engine.Find(kStartButton)->GetComponent<ui::Button>()->Interactable());
  EXPECT_TRUE(engine.Find(kDailyButton)->GetComponent<ui::Button>()->Interactable())
      << "and may be tried again";
  // The rank request fails as well, and the line shows a dash in place of a rank and a time.
  EXPECT_EQ(TextOf(kDailyRankText), "TODAY: -");
  PressWhereDrawn(kStartButton);
  ASSERT_TRUE(StepUntilScene("Loading"));
  EXPECT_TRUE(data->runTicket.empty()) << "START's own run, unchecked";
}

INSTANTIATE_TEST_SUITE_P(Servers, ReadyDailyOffline,
                         ::testing::Values(DailyServer::kNone, DailyServer::kFails, DailyServer::kSilent));

// The rank is asked for one request at a time, and after a failure again only after growing
// waits (1, 2, 4, 8 s...), never once a frame.
TEST_F(ReadyDaily, TheRankIsAskedForAgainAfterGrowingWaits) {
  test::LocalResponder failing;
  // The handlers run on the responder's threads while the test reads these, hence the atomics.
  std::atomic<int> requests{0}, inFlight{0}, most{0};
  failing.server().Post("/DailyRank.php", [&](const httplib::Request&, httplib::Response& res) {
    ++requests;
    const int now = ++inFlight;
    int seen = most.load();
    // Raises most to now unless it is already as high. A failed exchange reloads seen, so the loop
    // ends when the value is stored or another thread has stored one at least as large.
    while (now > seen && !most.compare_exchange_weak(seen, now)) {
    }
    // Holding each request for a moment lets a second one overlap it and show up in most.
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    --inFlight;
    res.status = 503;
  });
  // Routes are matched in the order they were added, so this catch-all gets only what the rank
  // route above does not take.
  failing.server().Post(".*", [](const httplib::Request&, httplib::Response& res) { res.status = 503; });
  // As in a headless run: each answer arrives on the frame after its request.
  engine.GetSystem<HttpClient>()->SetAwaitAnswers(true);
  const double opened = engine.clock().Time();
  Open(failing.Url());
  std::vector<double> asked;  // game seconds of each request, seen from the frame it was sent in
  int counted = requests.load();
  // Requests already sent during Open count as asked at time 0.
  for (int i = 0; i < counted; ++i) asked.push_back(0);
  for (int frame = 0; frame < 60 * 10; ++frame) {  // ten seconds of game time
    Step();
    // Each request that arrived since the last look gets the time of the frame just stepped.
    for (; counted < requests.load(); ++counted) asked.push_back(engine.clock().Time() - opened);
  }
  // The waits of 1, 2 and 4 s add up to these times. The next wait, of 8 s, would end at 15 s,
  // after the ten seconds played.
  ASSERT_EQ(asked.size(), 4u) << "at 0, 1, 3 and 7 s";
  EXPECT_EQ(most.load(), 1);
  // The gap before request i is 2 to the power i - 1: 1, 2 and 4 s. The 0.1 s covers the frames
  // between a wait's end and its answer.
  for (size_t i = 1; i < asked.size(); ++i)
    EXPECT_NEAR(asked[i] - asked[i - 1], static_cast<double>(1 << (i - 1)), 0.1) << i;
  // Four requests fail the same way, but the log gets the reason once and not at each retry.
  EXPECT_EQ(Count("Daily Rank: not known (HTTP/1.1 503 Service Unavailable)"), 1) << "said once";
}

}  // namespace
}  // namespace ak
