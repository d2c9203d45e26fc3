/*
 * Emulates a phone's sign-in and score reporting: sign-in only records the configured user name,
 * while a score goes to the game server as a form post. Each report waits in pendingReports_ as a
 * request paired with a flag; OnInput turns the finished request into the flag's value, and the
 * base class hands that to the callback. Activation must precede sign-in, and sign-in a report, or
 * the callback gets false.
 */
#include "platform/net/account_keys.h"
#include "platform/net/http_client.h"
#include "platform/services/games_service.h"
#include "protocol/forms.h"
#include "protocol/protocol.h"

namespace ak {

void AndroidGamesService::SignIn(Done done) {
  if (!active_) {
    LogError("Games service: sign-in before the service was activated");
    DeliverLater(false, std::move(done));
    return;
  }
  if (config_.androidUser.empty()) {
    // As a phone whose player cancels the sign-in.
    Debug("Games service: sign-in refused, no user is set (setting android_user)");
    // Forgets any earlier user, so later score reports are refused too.
    userName_.clear();
    DeliverLater(false, std::move(done));
    return;
  }
  userName_ = config_.androidUser;
  Debug("Games service: signed in as " + userName_);
  DeliverLater(true, std::move(done));
}

void AndroidGamesService::ReportScore(int64_t score, const std::string& leaderboardId, Done done) {
  if (!active_ || userName_.empty()) {
    LogError("Games service: a score report needs a signed-in user");
    DeliverLater(false, std::move(done));
    return;
  }
  Async<WebResponse> request =
      PostForm(Engine::Current(), config_.serverBaseUrl + std::string(protocol::kLeaderboardReportRoute),
               protocol::LeaderboardReportForm(leaderboardId, userName_, score),
               account_keys::HeaderFor(Engine::Current().settings(), config_.serverBaseUrl, userName_));
  // The answer becomes the success flag before the caller hears of it.
  Async<bool> flag;
  // The report and the base class's queue hold the same flag: completing it here is what releases
  // the callback there.
  pendingReports_.push_back(Report{request, flag, score, leaderboardId});
  Deliver(flag, std::move(done));
}

void AndroidGamesService::OnInput() {
  std::erase_if(pendingReports_, [this](Report& r) {
    if (!r.request.Done()) return false;
    const WebResponse& answer = r.request.Value();
    // A delivered answer is not enough; its text must also be the protocol's yes.
    bool ok = answer.ok && protocol::IsYes(answer.text);
    if (ok) {
      Debug("Games service: score " + std::to_string(r.score) + " reported to leaderboard " +
            r.leaderboardId);
    } else {
      LogError("Games service: score report failed: " +
               (answer.ok ? "answer \"" + answer.text + "\"" : answer.error));
    }
    r.flag.Complete(ok);
    return true;
  });
  // Runs last so that a flag completed above can reach its callback in this same call.
  GamesService::OnInput();
}

bool AndroidGamesService::ShowLeaderboard(const std::string& /*leaderboardId*/) {
  return OpenPage(LeaderboardPageUrl(config_.serverBaseUrl, userName_));
}

}  // namespace ak
