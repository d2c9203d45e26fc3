#pragma once
// The game server's protocol, spelled once for the game and the server: the scripts, the
// form fields, the one yes, and the sizes both sides hold to. The standard library only.
#include <cstddef>
#include <cstdint>
#include <string_view>

namespace ak::protocol {

// Scripts and routes, each under the server's base URL.
inline constexpr std::string_view kLoginScript = "LoginCheck.php";
inline constexpr std::string_view kDataScript = "DataResponse.php";
inline constexpr std::string_view kScoreScript = "ScoreUpdate.php";
inline constexpr std::string_view kReplayScript = "ReplayUpload.php";
// Asked before a stage run: answers the run's ticket (protocol/run_ticket.h).
inline constexpr std::string_view kRunStartScript = "RunStart.php";
// The player's place on today's board of the daily run, and the time left in the day (JSON).
inline constexpr std::string_view kDailyRankScript = "DailyRank.php";
// The games-service layer's leaderboard (the phone build): the score report, and the page
// with its optional ?user= for the player's own rank.
inline constexpr std::string_view kLeaderboardReportRoute = "leaderboard/report";
inline constexpr std::string_view kLeaderboardPageRoute = "leaderboard";
inline constexpr std::string_view kLeaderboardUserParam = "user";
// "1": verified runs only.
inline constexpr std::string_view kLeaderboardVerifiedParam = "verified";
// YYYY-MM-DD (UTC): the board of that day's daily run; empty or "today": today's.
inline constexpr std::string_view kLeaderboardDayParam = "day";
inline constexpr std::string_view kLeaderboardJsonRoute = "leaderboard.json";

// Watching verified runs: replay/RUNID answers a verified run's replay file (GET), with who
// played it, its score and its checked wave in these headers; replay/best.json names the best
// verified run ({"run", "user", "score", "wave", "replay"}: the last its path under the base).
inline constexpr std::string_view kReplayRoute = "replay/";
inline constexpr std::string_view kBestReplayRoute = "replay/best.json";
inline constexpr std::string_view kReplayUserHeader = "X-AgeKeeper-User";
inline constexpr std::string_view kReplayScoreHeader = "X-AgeKeeper-Score";
inline constexpr std::string_view kReplayWaveHeader = "X-AgeKeeper-Wave";
// replay/best.json?day= (kLeaderboardDayParam): a day's best instead of the best of all time.

// The account key: sent by the server in this header on the first login of a user id, and
// sent back by the game in it with every request that writes as that user.
inline constexpr std::string_view kAccountKeyHeader = "X-AgeKeeper-Key";
// The reasons of the 403 that refuses a write for its key: none sent, or not the user's.
inline constexpr std::string_view kKeyMissing = "account key missing";
inline constexpr std::string_view kKeyRefused = "account key refused";

// Form field names. Which form carries which, and in what order, is protocol/forms.h.
namespace field {
inline constexpr std::string_view kGameCode = "GameCode";
inline constexpr std::string_view kUserId = "UserId";
inline constexpr std::string_view kReqData = "ReqData";
inline constexpr std::string_view kGameScore = "GameScore";
inline constexpr std::string_view kGameWave = "GameWave";
inline constexpr std::string_view kRunId = "RunId";
inline constexpr std::string_view kReplay = "Replay";
inline constexpr std::string_view kLeaderboardId = "LeaderboardId";
inline constexpr std::string_view kScore = "Score";
inline constexpr std::string_view kPlatform = "Platform";
inline constexpr std::string_view kCharacter = "Character";
inline constexpr std::string_view kDaily = "Daily";
}  // namespace field

// What "ReqData" asks DataResponse.php for: the user's record or one of the four tables.
namespace request {
inline constexpr std::string_view kUserData = "UserData";
inline constexpr std::string_view kEnemyData = "EnemyData";
inline constexpr std::string_view kCharData = "CharData";
inline constexpr std::string_view kWeaponData = "WeaponData";
inline constexpr std::string_view kStageData = "StageData";
}  // namespace request

// "GameCode", the first field of every form, always this value.
inline constexpr int32_t kGameCode = 1;
inline constexpr std::string_view kGameCodeText = "1";

// The answer that means yes. The server says no with kNo; the game takes every other text
// as a no too.
inline constexpr std::string_view kYes = "0";
inline constexpr std::string_view kNo = "1";
// Exactly "0": no trimming, so "0\n" and "0 " are refusals.
constexpr bool IsYes(std::string_view answer) {
  return answer == kYes;
}

// The score upload always names this wave: the server keeps no wave from the game's upload,
// but reads it as a number, so its highest accepted wave is at least this.
inline constexpr int32_t kUploadedWave = 99;

// A user id is at most this many bytes of UTF-8 after the form's decoding.
inline constexpr std::size_t kMaxUserIdBytes = 64;

// A run id, made by the game when the run ends: kRunIdShortest to kRunIdLongest characters of
// kRunIdAlphabet. Nothing in it needs form encoding.
inline constexpr std::string_view kRunIdAlphabet =
    "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789_-";
inline constexpr std::size_t kRunIdShortest = 16;
inline constexpr std::size_t kRunIdLongest = 64;
constexpr bool IsRunId(std::string_view text) {
  return text.size() >= kRunIdShortest && text.size() <= kRunIdLongest &&
         text.find_first_not_of(kRunIdAlphabet) == std::string_view::npos;
}

// A replay goes as its compressed file, at most kMaxReplayBytes, in base64 (protocol/base64.h)
// as the value of "Replay".
inline constexpr std::size_t kMaxReplayBytes = std::size_t{1} << 20;
constexpr std::size_t Base64Length(std::size_t bytes) {
  return (bytes + 2) / 3 * 4;
}
inline constexpr std::size_t kMaxReplayBase64Bytes = Base64Length(kMaxReplayBytes);
// The longest ReplayUpload.php body the game sends: every byte of the user id and of the
// base64's '+', '/' and '=' may take three once form-encoded (%XX).
inline constexpr std::size_t kMaxReplayFormBytes =
    field::kGameCode.size() + 1 + kGameCodeText.size() + 1 + field::kUserId.size() + 1 + 3 * kMaxUserIdBytes +
    1 + field::kRunId.size() + 1 + kRunIdLongest + 1 + field::kReplay.size() + 1 + 3 * kMaxReplayBase64Bytes;

}  // namespace ak::protocol
