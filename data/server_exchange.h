#pragma once
// What every exchange with the game server shares: the script addresses under the base URL
// of the "server" setting, the form POST, and the protocol's one yes.
#include <string>
#include <string_view>

#include "platform/core/async.h"
#include "platform/core/settings.h"
#include "platform/net/web_form.h"
#include "platform/net/web_response.h"

namespace ak {

inline constexpr std::string_view kLoginScript = "LoginCheck.php";
inline constexpr std::string_view kDataScript = "DataResponse.php";
inline constexpr std::string_view kScoreScript = "ScoreUpdate.php";
inline constexpr std::string_view kReplayScript = "ReplayUpload.php";
// The first field of every form.
inline constexpr int32_t kGameCode = 1;
// The score upload always names this wave: the server keeps no wave from the game.
inline constexpr int32_t kUploadedWave = 99;

inline constexpr const char* kDefaultServer = "http://127.0.0.1:8077/";

// The game server's base URL (setting "server"), always ending in '/'.
std::string ServerBaseUrl(const Settings& settings);

// The server's base URL (setting "server") followed by the script name.
std::string ServerScriptUrl(std::string_view script);

// POSTs the form to the script with the running engine's HTTP client. The answer text is
// WebResponse::text; a failed request carries its reason in WebResponse::error.
Async<WebResponse> PostToServer(std::string_view script, const WebForm& form);

// Only the exact text "0" is a yes: no trimming, "0\n" and "0 " are refusals.
inline bool IsServerYes(std::string_view answer) {
  return answer == "0";
}

// The score upload's form; the RunId goes last and only when the run has one.
WebForm ScoreUploadForm(std::string_view userId, int32_t score, std::string_view runId);
// The replay upload's form: the run's RunId as its score went, and the replay file's bytes
// (compressed, as written) in base64.
WebForm ReplayUploadForm(std::string_view userId, std::string_view runId, std::string_view replayBytes);

// What an upload's answer means for the run.
enum class UploadVerdict {
  kTaken,     // the server's yes
  kRefused,   // the server's own no: sending it again would be refused again
  kTryLater,  // anything that may pass: no answer, a time-out, an answer cut off or too long,
              // 408, 429, 5xx, a redirect, a body that is no answer of the game server
};
UploadVerdict JudgeUpload(const WebResponse& answer);
// Why a failed upload failed, for the log.
std::string UploadFailureText(const WebResponse& answer);

}  // namespace ak
