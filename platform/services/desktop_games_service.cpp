/*
 * Refuses sign-in and score reports by queueing false, so the callback still runs on a later frame
 * rather than inside the call; the leaderboard opens as a web page naming no user.
 */
#include "platform/services/games_service.h"

namespace ak {

void DesktopGamesService::SignIn(Done done) {
  Debug("Games service: sign-in is not available on this platform");
  DeliverLater(false, std::move(done));
}

void DesktopGamesService::ReportScore(int64_t score, const std::string& leaderboardId, Done done) {
  Debug("Games service: no leaderboard on this platform for the score " + std::to_string(score) + " (" +
        leaderboardId + ")");
  DeliverLater(false, std::move(done));
}

bool DesktopGamesService::ShowLeaderboard(const std::string& /*leaderboardId*/) {
  return OpenPage(LeaderboardPageUrl(config_.serverBaseUrl, ""));
}

}  // namespace ak
