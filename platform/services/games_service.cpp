/*
 * Queues results with their callbacks and runs the callbacks from OnInput, at the earliest one
 * frame after queueing, so a caller is never called back from inside its own request. It also
 * starts the browser for leaderboard pages and keeps the process ids until those processes end.
 * The installer picks the service by platform.
 */
#include "platform/services/games_service.h"

#include <spawn.h>
#include <sys/wait.h>

#include <algorithm>

#include "platform/core/platform_info.h"
#include "platform/net/web_form.h"
#include "protocol/protocol.h"

extern char** environ;

namespace ak {

GamesService::~GamesService() = default;

void GamesService::Activate() {
  active_ = true;
  Debug(std::string("Games service: ") + Kind() + " active" + (setUp_ ? "" : " without its set-up"));
}

void GamesService::Debug(const std::string& message) const {
  if (debug_) LogInfo(message);
}

void GamesService::Deliver(Async<bool> result, Done done) {
  pending_.push_back(Pending{std::move(result), std::move(done), Engine::Current().clock().Frame()});
}

void GamesService::DeliverLater(bool result, Done done) {
  Async<bool> now;
  now.Complete(result);
  Deliver(std::move(now), std::move(done));
}

void GamesService::OnInput() {
  // Comes before the early return, so ended browsers are collected even when no results wait.
  Reap();
  if (pending_.empty()) return;
  int64_t frame = Engine::Current().clock().Frame();
  // A callback may ask for more; those wait for a later frame.
  std::vector<Pending> ready;
  // Moves the ready entries to the back, keeping both groups in order. An entry queued on frame 7
  // is ready from frame 8, once its result is done.
  auto split = std::stable_partition(pending_.begin(), pending_.end(), [frame](const Pending& p) {
    return !(p.result.Done() && p.frame < frame);
  });
  std::move(split, pending_.end(), std::back_inserter(ready));
  // Must be finished before any callback runs, as a callback may append to pending_ and invalidate
  // its iterators.
  pending_.erase(split, pending_.end());
  for (Pending& p : ready) {
    // Calling an empty std::function would throw, so a missing callback is skipped.
    if (p.done) p.done(p.result.Value());
  }
}

bool GamesService::OpenPage(const std::string& url) {
  if (config_.browser.empty()) {
    LogInfo("Leaderboard: no browser is set (setting browser); the page is " + url);
    return false;
  }
  std::string program = config_.browser;
  std::string page = url;
  char* argv[] = {program.data(), page.data(), nullptr};
  pid_t pid = 0;
  // Returns an error number directly, 0 meaning started; without a shell, the address stays one
  // argument.
  if (posix_spawnp(&pid, program.c_str(), nullptr, nullptr, argv, environ) != 0) {
    LogError("Leaderboard: cannot start the browser \"" + program + "\" for " + url);
    return false;
  }
  LogInfo("Leaderboard: " + url + " opened with " + program);
  children_.push_back(pid);
  return true;
}

void GamesService::Reap() {
  // With WNOHANG, 0 means still running and keeps the entry; the process id (ended) or -1 (error)
  // drops it.
  std::erase_if(children_, [](int pid) { return waitpid(pid, nullptr, WNOHANG) != 0; });
}

std::string LeaderboardPageUrl(const std::string& serverBaseUrl, const std::string& user) {
  std::string base = serverBaseUrl;
  if (base.empty() || base.back() != '/') base += '/';
  std::string url = base;
  url += protocol::kLeaderboardPageRoute;
  if (!user.empty()) {
    url += '?';
    url += protocol::kLeaderboardUserParam;
    url += '=';
    url += FormEncode(user);
  }
  return url;
}

GamesService& InstallGamesService(Engine& engine, GamesServiceConfig config) {
  if (IsAndroid()) return engine.AddSystem<AndroidGamesService>(std::move(config));
  return engine.AddSystem<DesktopGamesService>(std::move(config));
}

GamesService* GamesServiceOf(Engine& engine) {
  return engine.GetSystem<GamesService>();
}

}  // namespace ak
