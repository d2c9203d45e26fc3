// The games-service layer: the desktop stand-in, and the Android emulation against a real
// agekeeper-server on loopback.
#include "platform/services/games_service.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "platform/net/http_client.h"
#include "tests/data/game_server.h"
#include "tests/support/test_engine.h"

namespace ak {
namespace {

using namespace std::chrono_literals;

// Falls back to the working directory when AK_SOURCE_DIR is unset, so without the variable the
// tables are found only if the test runs from the source root.
std::filesystem::path ShippedTables() {
  const char* source = std::getenv("AK_SOURCE_DIR");
  return std::filesystem::path(source ? source : ".") / "assets" / "Data";
}

// The HTTP client goes in with the constructor, so it is there before a test installs a service.
class Services : public test::TestEngine {
 protected:
  Services() { InstallHttpClient(engine); }

  // Each call adds one more service to the same engine. References from earlier calls stay in use,
  // so a test can hold two services with different users.
  template <class Service>
  Service& Install(GamesServiceConfig config) {
    Service& s = engine.AddSystem<Service>(std::move(config));
    s.SetUpDefault();
    s.SetDebugLog(true);
    s.Activate();
    return s;
  }
  // Frames until `done` holds; the wall-clock bound only keeps a broken exchange from
  // hanging the run.
  template <class Pred>
  bool StepUntil(Pred done) {
    auto end = std::chrono::steady_clock::now() + 10s;
    while (!done() && std::chrono::steady_clock::now() < end) {
      Step();
      // Gives the exchange with the server real time between frames; stepping alone could spin
      // through many frames before a reply arrives.
      std::this_thread::sleep_for(1ms);
    }
    // Asks once more, so a condition met by the very last step counts even if the time ran out;
    // false means it never held.
    return done();
  }
};

TEST_F(Services, InstallingPicksTheEmulationOnlyWhenTheGameRunsAsAndroid) {
  EXPECT_NE(dynamic_cast<DesktopGamesService*>(&InstallGamesService(engine, {})), nullptr);
  // The platform setting is read at installation, so it must be set before the second call.
  engine.settings().Set("platform", "android");
  EXPECT_NE(dynamic_cast<AndroidGamesService*>(&InstallGamesService(engine, {})), nullptr);
}

TEST_F(Services, TheDesktopStandInRefusesSignInAndReportsOnALaterFrame) {
  auto& games = Install<DesktopGamesService>({"http://127.0.0.1:1/", "", ""});
  std::optional<bool> signedIn, reported;
  games.SignIn([&](bool ok) { signedIn = ok; });
  games.ReportScore(10, "board", [&](bool ok) { reported = ok; });
  // Tests that the optional is empty, not that the answer is no: a refusal delivered inside the
  // call would fail here.
  EXPECT_FALSE(signedIn) << "results come on a later frame, never inside the call";
  Step();
  // An empty optional does not equal false, so this also proves the callback ran.
  EXPECT_EQ(signedIn, false);
  EXPECT_EQ(reported, false);
  EXPECT_EQ(games.UserName(), "");
  EXPECT_FALSE(games.ShowLeaderboard("board")) << "no browser is set";
  EXPECT_TRUE(
      Logged("Leaderboard: no browser is set (setting browser); the page is http://127.0.0.1:1/leaderboard"));
}

TEST_F(Services, TheEmulatedPhoneSignsInTheConfiguredUserOrRefusesWithoutOne) {
  struct Case {
    std::string user;
    bool signedIn;
  };
  for (const Case& c : {Case{"Ana María", true}, Case{"", false}}) {
    auto& games = Install<AndroidGamesService>({"http://127.0.0.1:1/", c.user, ""});
    std::optional<bool> result;
    games.SignIn([&](bool ok) { result = ok; });
    Step();
    EXPECT_EQ(result, c.signedIn) << c.user;
    EXPECT_EQ(games.UserName(), c.user);
  }
}

TEST_F(Services, TheEmulatedLeaderboardTakesScoresOfKnownUsersAtTheGameServer) {
  test::GameServer server{ShippedTables()};
  // The title's login registers the user and leaves the account key on the device.
  ASSERT_TRUE(server.SignInOnDevice("Ana María", engine.settings()));
  auto& games = Install<AndroidGamesService>({server.BaseUrl(), "Ana María", ""});

  std::optional<bool> early;
  games.ReportScore(5, "agekeeper_main", [&](bool ok) { early = ok; });
  // Waits for any answer, so a refusal and a callback that never comes fail on different lines.
  ASSERT_TRUE(StepUntil([&] { return early.has_value(); }));
  EXPECT_FALSE(*early) << "nobody is signed in yet";

  std::optional<bool> signedIn;
  games.SignIn([&](bool ok) { signedIn = ok; });
  ASSERT_TRUE(StepUntil([&] { return signedIn.has_value(); }));
  ASSERT_TRUE(*signedIn);
  std::optional<bool> reported;
  games.ReportScore(int64_t{3} << 20, "agekeeper_main", [&](bool ok) { reported = ok; });
  ASSERT_TRUE(StepUntil([&] { return reported.has_value(); }));
  EXPECT_TRUE(*reported) << ::testing::PrintToString(Errors());
  // Reads the server's own store, so the score is known to have arrived and not just to have been
  // acknowledged.
  auto best = server.store().top_scores(10);
  ASSERT_TRUE(best);
  ASSERT_FALSE(best->empty());
  EXPECT_EQ(best->front().score, int64_t{3} << 20);

  // A user the server does not know is a failed report, as a refused one on a phone.
  auto& stranger = Install<AndroidGamesService>({server.BaseUrl(), "nobody known", ""});
  std::optional<bool> refused;
  stranger.SignIn([&](bool) {});
  // One frame is enough: the emulation accepts any configured name without asking the server,
  // which only objects once a score comes.
  Step();
  stranger.ReportScore(7, "agekeeper_main", [&](bool ok) { refused = ok; });
  ASSERT_TRUE(StepUntil([&] { return refused.has_value(); }));
  EXPECT_FALSE(*refused);
  EXPECT_EQ(Errors().back(), "Games service: score report failed: HTTP/1.1 404 Not Found");

  EXPECT_FALSE(games.ShowLeaderboard("agekeeper_main"));
  // The user name is query-encoded: the space becomes a plus, and í becomes its two UTF-8 bytes,
  // %C3%AD.
  EXPECT_TRUE(Logged("Leaderboard: no browser is set (setting browser); the page is " + server.BaseUrl() +
                     "leaderboard?user=Ana+Mar%C3%ADa"));
}

}  // namespace
}  // namespace ak
