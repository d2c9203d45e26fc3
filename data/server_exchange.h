#pragma once
// What every exchange with the game server shares: the script addresses under the base URL
// of the "server" setting, the form POST, and what an upload's answer means. The scripts, the
// forms and the one yes are the protocol's (protocol/).
#include <string>
#include <string_view>

#include "platform/core/async.h"
#include "platform/core/result.h"
#include "platform/core/settings.h"
#include "platform/net/web_form.h"
#include "platform/net/web_response.h"
#include "protocol/forms.h"
#include "protocol/protocol.h"

namespace ak {

inline constexpr const char* kDefaultServer = "http://127.0.0.1:8077/";

// The game server's base URL (setting "server"), always ending in '/'.
std::string ServerBaseUrl(const Settings& settings);

// The server's base URL (setting "server") followed by the script name.
std::string ServerScriptUrl(std::string_view script);

// POSTs the form to the script with the running engine's HTTP client. The answer text is
// WebResponse::text; a failed request carries its reason in WebResponse::error. None of these
// is a coroutine: the URL, the form and the headers are copied into the request before they
// return, so views and references passed in need live only for the call.
Async<WebResponse> PostToServer(std::string_view script, const WebForm& form,
                                const HttpHeaders& headers = {});

// PostToServer of a form that writes as `user`, with the account key this device keeps for
// them on `server` (a base URL); without one when none is kept, which the server refuses.
Async<WebResponse> PostAsWriter(std::string_view script, const WebForm& form, std::string_view server,
                                std::string_view user);
// For a write the server refused for its account key (this device keeps none for the user
// there after a new install, or one the operator has reset): the player's note, "This device
// cannot write as USER."; empty for every other answer, a ban's 403 included.
std::string NoKeyNote(const WebResponse& answer, std::string_view user);
// The same with a time limit of its own (seconds), shorter than the client's, for an answer
// the player is waiting on.
Async<WebResponse> PostToServer(std::string_view script, const WebForm& form, double timeLimitSeconds,
                                const HttpHeaders& headers = {});
Async<WebResponse> PostAsWriter(std::string_view script, const WebForm& form, std::string_view server,
                                std::string_view user, double timeLimitSeconds);

// What an upload's answer means for the run.
enum class UploadVerdict {
  kTaken,     // the server's yes
  kRefused,   // the server's own no: sending it again would be refused again
  kTryLater,  // anything that may pass: no answer, a time-out, an answer cut off or too long,
              // 408, 429, 5xx, a redirect, a body that is no answer of the game server
};
UploadVerdict JudgeUpload(const WebResponse& answer);
// The same as a Result: the server's yes, or an error saying why it failed (the message,
// UploadFailureText) whose kind is refused for the server's own no, limit for 429 and
// unavailable for anything else that may pass later.
Result<void> UploadAnswer(const WebResponse& answer);
// Why a failed upload failed, for the log.
std::string UploadFailureText(const WebResponse& answer);

}  // namespace ak
