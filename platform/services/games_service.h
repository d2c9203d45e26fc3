#pragma once
// The games service the game signs in with and reports scores to, behind one small list of
// operations: a phone build puts the platform's client behind it; desktop runs get a stand-in
// (no sign-in) or, with the setting platform=android, an emulation that signs in a configured
// user and keeps its leaderboard on the game server. Results arrive on a later frame, on the
// main thread, through the callbacks.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/core/async.h"
#include "platform/core/engine.h"
#include "platform/net/web_response.h"

namespace ak {

// What the set-up may change; the defaults are what the game uses.
struct GamesServiceConfig {
  // Where the emulated leaderboard lives: the game server's base URL, ending in '/'.
  std::string serverBaseUrl;
  // The user the emulated phone signs in; empty: sign-in is refused.
  std::string androidUser;
  // A command that opens a web page (run with the page's address); empty: the address is
  // only logged.
  std::string browser;
};

class GamesService : public EngineSystem {
 public:
  using Done = std::function<void(bool)>;

  explicit GamesService(GamesServiceConfig config) : config_(std::move(config)) {}
  ~GamesService() override;

  // The client's set-up with the default configuration, its debug logging and its
  // activation as the game's games service; sign-in and reports refuse before Activate.
  void SetUpDefault() { setUp_ = true; }
  void SetDebugLog(bool on) { debug_ = on; }
  void Activate();
  bool Active() const { return active_; }

  // Signs the local user in; `done` receives true once signed in.
  virtual void SignIn(Done done) = 0;
  // The signed-in local user's name; empty when nobody is signed in.
  const std::string& UserName() const { return userName_; }
  // Reports `score` to the leaderboard `leaderboardId`; `done` receives the success flag.
  virtual void ReportScore(int64_t score, const std::string& leaderboardId, Done done) = 0;
  // Opens the leaderboard's screen; false when it could not be shown (no browser set, or it
  // would not start), with the reason logged.
  virtual bool ShowLeaderboard(const std::string& leaderboardId) = 0;

  // Hands finished results to their callbacks.
  void OnInput() override;

  const GamesServiceConfig& config() const { return config_; }

 protected:
  virtual const char* Kind() const = 0;
  // Logs when debug logging is on.
  void Debug(const std::string& message) const;
  // `done` runs on the frame after `result` completes (at the earliest the next frame).
  void Deliver(Async<bool> result, Done done);
  void DeliverLater(bool result, Done done);
  // Opens the page with the configured browser; false, with its address logged, when none
  // is set or it cannot be started.
  bool OpenPage(const std::string& url);

  GamesServiceConfig config_;
  std::string userName_;
  bool setUp_ = false;
  bool debug_ = false;
  bool active_ = false;

 private:
  struct Pending {
    Async<bool> result;
    Done done;
    int64_t frame;
  };
  void Reap();
  std::vector<Pending> pending_;
  std::vector<int> children_;  // browsers started, reaped when they end
};

// Desktop: no games service exists, so sign-in and score reports are refused and the
// leaderboard screen is the game server's leaderboard page.
class DesktopGamesService : public GamesService {
 public:
  using GamesService::GamesService;
  void SignIn(Done done) override;
  void ReportScore(int64_t score, const std::string& leaderboardId, Done done) override;
  bool ShowLeaderboard(const std::string& leaderboardId) override;

 protected:
  const char* Kind() const override { return "desktop stand-in"; }
};

// A phone as the game sees one: sign-in succeeds with the configured user, and scores go to
// the game server's games-service endpoint, whose page is the leaderboard screen.
class AndroidGamesService : public GamesService {
 public:
  using GamesService::GamesService;
  void SignIn(Done done) override;
  void ReportScore(int64_t score, const std::string& leaderboardId, Done done) override;
  bool ShowLeaderboard(const std::string& leaderboardId) override;
  void OnInput() override;

 protected:
  const char* Kind() const override { return "Android emulation"; }

 private:
  struct Report {
    Async<WebResponse> request;
    Async<bool> flag;
    int64_t score;
    std::string leaderboardId;
  };
  std::vector<Report> pendingReports_;
};

// The leaderboard page of the game server, for the user when one is given.
std::string LeaderboardPageUrl(const std::string& serverBaseUrl, const std::string& user);

// Installs the Android emulation when the game runs as Android, the stand-in otherwise.
// Call before the first frame, as for every system.
GamesService& InstallGamesService(Engine& engine, GamesServiceConfig config);
// The engine's games service, or null when none is installed.
GamesService* GamesServiceOf(Engine& engine);

}  // namespace ak
