// What the title tells the player about a login, and how it holds LOGIN back after a failure,
// against a stand-in server that answers as a troubled one does.
#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <string>
#include <vector>

#include "app/object_names.h"
#include "autoplay/auto_player.h"
#include "frontend/title_controller.h"
#include "platform/net/http_client.h"
#include "platform/ui/button.h"
#include "platform/ui/rect.h"
#include "tests/frontend/front_fixture.h"
#include "tests/support/local_responder.h"

namespace ak {
namespace {

// One answer of the stand-in: status, body, Retry-After (0: none), and how long it holds
// the answer back.
struct Answer {
  // The defaults make an accepted login, so a case that leaves its login answer empty gets past
  // that request and fails, if at all, at the record.
  int status = 200;
  std::string body = "0";
  int retryAfter = 0;
  int holdMs = 0;
};

// Stands in for the two addresses a login uses, first the account check and then the player's
// record, and counts the requests to each.
class StandIn {
 public:
  StandIn(Answer login, Answer data) : login_(std::move(login)), data_(std::move(data)) {
    Route("/LoginCheck.php", login_, logins_);
    Route("/DataResponse.php", data_, records_);
  }
  std::string Url() const { return responder_.Url(); }
  int Logins() const { return logins_; }
  int Records() const { return records_; }

 private:
  // The handler keeps references to both arguments for as long as the responder runs, so they must
  // be members of this object and not the constructor's parameters.
  void Route(const std::string& path, const Answer& a, std::atomic<int>& count) {
    responder_.server().Post(path, [&a, &count](const httplib::Request&, httplib::Response& res) {
      // Counted on arrival, before any holding back, so a request that the client gives up on is
      // still counted.
      ++count;
      if (a.holdMs) std::this_thread::sleep_for(std::chrono::milliseconds(a.holdMs));
      res.status = a.status;
      if (a.retryAfter) res.set_header("Retry-After", std::to_string(a.retryAfter));
      res.set_content(a.body, "text/plain");
    });
  }

  Answer login_, data_;
  std::atomic<int> logins_ = 0, records_ = 0;
  // Declared last so that it is destroyed first: its handlers refer to the answers and counters
  // above.
  test::LocalResponder responder_;
};

// A record with one row, given wherever the second request of a login should succeed.
const Answer kUserRow{200, R"([{"uCode":"1","uID":"UTest","uGameScore":0,"uGameWave":0}])"};

class TitleFeedback : public test::FrontEnd {
 protected:
  TitleFeedback() {
    // Short enough for the answer held back 2500 ms to count as none, and long enough for the one
    // held 400 ms to arrive.
    client().SetTimeout(1);
    // As in a headless run of the game: an answer comes on the frame after its request.
    client().SetAwaitAnswers(true);
  }
  HttpClient& client() { return *engine.GetSystem<HttpClient>(); }

  void Open(const std::string& url) {
    Start(url);
    ASSERT_TRUE(engine.scenes().LoadNow("Title"));
    Step();
  }

  Ref<ui::Button> Login() const { return engine.Find(kLoginButton)->GetComponent<ui::Button>(); }

  // The status line as the player sees it: shown, inside the screen, and its text.
  std::string ShownStatus() const {
    // Each way of not being visible returns its own words in angle brackets, so a failed
    // comparison prints the reason. Only a line wholly inside the 1920 by 1080 screen gives its
    // text.
    ObjectRef o = engine.Find("StatusText");
    if (!o || !o->ActiveInHierarchy()) return "<not shown>";
    auto rect = o->GetComponent<ui::Rect>();
    auto centre = rect ? ui::RectCentreOnScreen(*rect) : std::nullopt;
    if (!centre) return "<not on screen>";
    auto box = rect->LocalBox();
    const float left = centre->x - box[2] / 2, top = centre->y - box[3] / 2;
    if (left < 0 || top < 0 || left + box[2] > 1920 || top + box[3] > 1080) return "<off screen>";
    return TextOf("StatusText");
  }

  int CountStarting(std::string_view prefix) const {
    int n = 0;
    for (const auto& l : engine.log().Lines()) n += l.message.starts_with(prefix);
    return n;
  }
  // Game seconds of each line with this message.
  std::vector<double> TimesOf(std::string_view message) const {
    std::vector<double> times;
    for (const auto& l : engine.log().Lines()) {
      if (l.message == message) times.push_back(l.seconds);
    }
    return times;
  }
};

struct Outcome {
  const char* name;
  Answer login;
  Answer data;
  // The game is then sent to a closed port, and neither answer of the case is used.
  bool unreachable;
  const char* words;
  // The server's Retry-After where it sends one, otherwise the first step of the ladder, 1 s.
  int waitSeconds;
};

// GoogleTest finds this by its argument's type and prints the case's name instead of the raw bytes
// of the struct.
void PrintTo(const Outcome& o, std::ostream* os) {
  *os << o.name;
}

class TitleOutcome : public TitleFeedback, public ::testing::WithParamInterface<Outcome> {};

TEST_P(TitleOutcome, TheLineSaysWhatHappenedAndHowLongTheNextAttemptWaits) {
  const Outcome& c = GetParam();
  StandIn server(c.login, c.data);
  Open(c.unreachable ? "http://127.0.0.1:" + std::to_string(test::ClosedPort()) + "/" : server.Url());
  EXPECT_EQ(ShownStatus(), "<not shown>") << "nothing to say before the first press";
  const double pressed = engine.clock().Time();
  Click(kLoginButton);
  // The lines before it stand their time; the wait counts from when the outcome shows.
  ASSERT_TRUE(StepUntil([&] { return ShownStatus().starts_with(std::string(c.words) + "\n"); }));
  const double shown = engine.clock().Time();
  // The outcome may not replace the Connecting line before that has stood its full time, even
  // though the answer came a frame after the request.
  EXPECT_GE(shown - pressed, kStatusSeconds) << "Connecting stood first";
  const std::string wait = std::to_string(c.waitSeconds);
  EXPECT_EQ(ShownStatus(), std::string(c.words) + "\nYou can try again in " + wait + " s.");
  EXPECT_FALSE(Login()->Usable()) << "held back for the wait";
  EXPECT_TRUE(Logged("Login: next attempt in " + wait + " s"));

  // A press during the wait says how long is left and asks nothing.
  Click(kLoginButton);
  // The held-back button still answers a press. So soon after the wait began, the line still names
  // the whole of it.
  EXPECT_EQ(ShownStatus(), std::string(c.words) + "\nPlease wait " + wait + " s more before trying again.");
  // Goes to 0.1 s before the end: with a wait of 7 s shown at 10.0, to 16.9. The 12 frames stepped
  // afterwards, 0.2 s, cross the end.
  StepSeconds(shown + c.waitSeconds - 0.1 - engine.clock().Time());
  EXPECT_FALSE(Login()->Usable());
  Step(12);
  EXPECT_TRUE(Login()->Usable()) << "the wait is over";
  EXPECT_EQ(ShownStatus(), std::string(c.words) + "\nPress LOGIN to try again.");
  // Two presses but one attempt, as the second came during the wait.
  EXPECT_EQ(Count("Login Start!!"), 1);
  if (!c.unreachable) {
    EXPECT_EQ(server.Logins(), 1) << "one request for the one attempt";
  }
  EXPECT_EQ(engine.scenes().ActiveName(), "Title");
}

// The Banned and Record cases let the login pass and fail at the record request, so both halves of
// a login are covered. The waits of 7 and 12 s come from Retry-After.
INSTANTIATE_TEST_SUITE_P(
    Answers, TitleOutcome,
    ::testing::Values(
        Outcome{"Refused", {200, "1"}, kUserRow, false, "The game server did not accept this account.", 1},
        Outcome{
            "Banned", {}, {403, "user is banned"}, false, "This account is banned from the game server.", 1},
        Outcome{"BusyWithRetryAfter",
                {429, "too many requests", 7},
                kUserRow,
                false,
                "The game server is busy right now.",
                7},
        Outcome{"ServerFault", {500, "0"}, kUserRow, false, "The game server has a problem right now.", 1},
        Outcome{
            "NoAnswer", {200, "0", 0, 2500}, kUserRow, false, "The game server did not answer in time.", 1},
        Outcome{"Unreachable", {}, kUserRow, true, "The game server cannot be reached.", 1},
        Outcome{"TurnedDown",
                {400, "GameCode must be 1"},
                kUserRow,
                false,
                "The game server turned the login down.",
                1},
        Outcome{
            "RecordUnreadable", {}, {200, "[{\"uID\":"}, false, "Your player record could not be read.", 1},
        Outcome{"RecordWithoutRow", {}, {200, "[]"}, false, "Your player record could not be read.", 1},
        Outcome{"RecordBusy",
                {},
                {429, "too many requests", 12},
                false,
                "The game server is busy right now.",
                12}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(TitleFeedback, WhileTheCheckIsUnderWayLoginLooksBusyAndTheLineSaysConnecting) {
  // Without this the frame would stand still until the answer came, and the busy state during the
  // 400 ms could not be looked at.
  client().SetAwaitAnswers(false);
  StandIn server({200, "0", 0, 400}, kUserRow);
  Open(server.Url());
  Click(kLoginButton);
  EXPECT_EQ(ShownStatus(), "Connecting to the game server\u2026");
  EXPECT_FALSE(Login()->Usable());
  EXPECT_EQ(Login()->Tint(), ui::Button::kDisabledTint) << "it looks busy";
  // A second press while the check is under way must start nothing, as the counts of one below
  // confirm.
  Click(kLoginButton);
  ASSERT_TRUE(StepUntilScene("Ready"));
  EXPECT_EQ(Count("Login Start!!"), 1);
  EXPECT_EQ(server.Logins(), 1);
  EXPECT_EQ(server.Records(), 1);
}

struct Ladder {
  const char* name;
  Answer login;
  std::vector<double> gaps;  // game seconds from one attempt to the next
};

void PrintTo(const Ladder& l, std::ostream* os) {
  *os << l.name;
}

class TitleBackoff : public TitleFeedback, public ::testing::WithParamInterface<Ladder> {};

TEST_P(TitleBackoff, APlayerPressingOnAndOnSendsOneRequestPerStepOfTheLadder) {
  StandIn server(GetParam().login, kUserRow);
  Open(server.Url());
  // The game time the whole ladder takes. For the failing server the waits add up to 91 s, with
  // kStatusSeconds added for each of the seven.
  double total = 0;
  // Each wait starts once the outcome shows, after "Connecting" has stood its time.
  for (double g : GetParam().gaps) total += g + kStatusSeconds;
  std::string presses;
  // Four presses a second, running two seconds past the ladder, so that one comes soon after each
  // wait ends.
  for (double t = 0; t < total + 2; t += 0.25) presses += std::to_string(t) + " click LoginButton\n";
  presses.pop_back();
  Play(presses);
  StepSeconds(total + 2.5);

  std::vector<double> starts = TimesOf("Login Start!!");
  // One attempt before each gap and one after the last: seven gaps need eight attempts.
  ASSERT_EQ(starts.size(), GetParam().gaps.size() + 1);
  EXPECT_EQ(server.Logins(), static_cast<int>(starts.size())) << "one request per attempt, none in between";
  for (size_t i = 0; i + 1 < starts.size(); ++i) {
    const double gap = starts[i + 1] - starts[i];
    // The wait runs from the shown outcome; the next press comes within 0.25 s.
    EXPECT_GE(gap, GetParam().gaps[i] + kStatusSeconds) << "attempt " << i + 1;
    // The 0.4 s allows for the quarter second between presses and a few frames more.
    EXPECT_LT(gap, GetParam().gaps[i] + kStatusSeconds + 0.4) << "attempt " << i + 1;
  }
  EXPECT_GT(Count("Login: wait 1 s more"), 0) << "the presses in between were answered";
}

// The waits double from 1 s up to 30 s, and a Retry-After sets the least wait. With 7 s asked for,
// the steps 1, 2 and 4 become 7, while 8 and 16 stand as they are.
INSTANTIATE_TEST_SUITE_P(
    Servers, TitleBackoff,
    ::testing::Values(Ladder{"FailingDoublesUpToThirtySeconds", {500, "0"}, {1, 2, 4, 8, 16, 30, 30}},
                      Ladder{"BusyHonoursRetryAfter", {429, "too many requests", 7}, {7, 7, 7, 8, 16}}),
    [](const auto& info) { return std::string(info.param.name); });

struct StatusCourse {
  const char* platform;
  std::vector<std::string> lines;
};

class StatusLines : public TitleFeedback, public ::testing::WithParamInterface<StatusCourse> {};

// Every line of a login that goes through, in order, each standing long enough to read
// before the next replaces it or the scene leaves.
TEST_P(StatusLines, EachLineOfALoginStandsLongEnoughToRead) {
  StandIn server({200, "0"}, kUserRow);
  // Open passes on only the address; this test also sets the platform and the user, so it goes
  // through the same steps itself.
  Start(server.Url(), GetParam().platform, "UTest");
  ASSERT_TRUE(engine.scenes().LoadNow("Title"));
  Step();
  Play("0 click " + std::string(kLoginButton));
  std::vector<std::string> seen;
  std::vector<double> since;
  // The condition is evaluated as the frames go by and doubles as a recorder: it notes each change
  // of the line with its time, and ends the wait when the title scene is left.
  ASSERT_TRUE(StepUntil([&] {
    if (engine.scenes().ActiveName() != "Title") return true;
    const std::string shown = ShownStatus();
    // Frames before the first line appears are not part of the course.
    if (seen.empty() && shown == "<not shown>") return false;
    if (seen.empty() || seen.back() != shown) {
      seen.push_back(shown);
      since.push_back(engine.clock().Time());
    }
    return false;
  }));
  // The time of leaving closes the last line, so there is one more time than there are lines and
  // each line has an end.
  since.push_back(engine.clock().Time());
  EXPECT_EQ(seen, GetParam().lines);
  for (size_t i = 0; i + 1 < since.size(); ++i) {
    // The tiny allowance takes up rounding in the subtraction of the clock's seconds.
    EXPECT_GE(since[i + 1] - since[i], kStatusSeconds - 1e-6) << seen[i];
  }
}

// Android shows one line more than the desktop, Signing in, ahead of the three they share.
INSTANTIATE_TEST_SUITE_P(
    Platforms, StatusLines,
    ::testing::Values(StatusCourse{"desktop", {kConnectingWords, kFetchingWords, kSignedInWords}},
                      StatusCourse{"android",
                                   {"Signing in\u2026", kConnectingWords, kFetchingWords, kSignedInWords}}),
    [](const auto& info) { return std::string(info.param.platform); });

TEST_F(TitleFeedback, TheBuiltInPlayerPressesLoginOnlyWhenTheTitleLetsIt) {
  StandIn server({429, "too many requests", 3}, kUserRow);
  Open(server.Url());
  ASSERT_TRUE(autoplay::InstallAutoPlayer(engine, {}));
  // The waits of 3, 3, 4 and 8 s take 18 s; a further 16 s would end at 34 s at the earliest,
  // outside this span.
  StepSeconds(30);
  std::vector<double> starts = TimesOf("Login Start!!");
  // Waits of 3, 3, 4 and 8 s, each followed by the player's moment to read the screen; the
  // next, of 16 s, ends after the 30 s.
  ASSERT_EQ(starts.size(), 5u);
  EXPECT_EQ(server.Logins(), 5);
  // A press on the held-back button logs such a line, so none means that the player waited until
  // the button was usable.
  EXPECT_EQ(CountStarting("Login: wait "), 0) << "it never pressed the held-back button";
  const double ladder[] = {3, 3, 4, 8};
  // Only the least gap is checked, because the player's own pause before pressing comes on top of
  // each wait.
  for (size_t i = 0; i + 1 < starts.size(); ++i) EXPECT_GE(starts[i + 1] - starts[i], ladder[i]);
}

}  // namespace
}  // namespace ak
