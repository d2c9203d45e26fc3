/*
 * Builds the game server's addresses from the settings, posts forms to them and sorts the answers
 * to uploads. The posting functions funnel into PostForm, with an account key header added for
 * writes made as a user. An answer then goes through UploadAnswer, which JudgeUpload reduces to
 * taken, refused or try later, and UploadFailureText words the reason. The script addresses need a
 * running engine, since its settings name the server.
 */
#include "data/server_exchange.h"

#include "platform/core/engine.h"
#include "platform/net/account_keys.h"
#include "platform/net/http_client.h"

namespace ak {

std::string ServerBaseUrl(const Settings& settings) {
  std::string url = settings.GetOr("server", kDefaultServer);
  if (url.empty() || url.back() != '/') url += '/';
  return url;
}

std::string ServerScriptUrl(std::string_view script) {
  return ServerBaseUrl(Engine::Current().settings()) + std::string(script);
}

Async<WebResponse> PostToServer(std::string_view script, const WebForm& form, const HttpHeaders& headers) {
  return PostForm(Engine::Current(), ServerScriptUrl(script), form, headers);
}

Async<WebResponse> PostAsWriter(std::string_view script, const WebForm& form, std::string_view server,
                                std::string_view user) {
  // `server` only selects the account key; the address comes from the "server" setting.
  return PostToServer(script, form, account_keys::HeaderFor(Engine::Current().settings(), server, user));
}

std::string NoKeyNote(const WebResponse& answer, std::string_view user) {
  constexpr long kForbidden = 403;
  // The status alone is not enough: the text must also match one of the protocol's two key answers
  // exactly, so a 403 given for another reason yields no note.
  if (answer.status != kForbidden || answer.incomplete) return {};
  if (answer.text != protocol::kKeyMissing && answer.text != protocol::kKeyRefused) return {};
  return "This device cannot write as " + std::string(user) + ".";
}

Async<WebResponse> PostAsWriter(std::string_view script, const WebForm& form, std::string_view server,
                                std::string_view user, double timeLimitSeconds) {
  return PostToServer(script, form, timeLimitSeconds,
                      account_keys::HeaderFor(Engine::Current().settings(), server, user));
}

Async<WebResponse> PostToServer(std::string_view script, const WebForm& form, double timeLimitSeconds,
                                const HttpHeaders& headers) {
  Engine& engine = Engine::Current();
  HttpClient* client = engine.GetSystem<HttpClient>();
  // Without an HttpClient system there is no limit to set, and the form is posted without one.
  if (!client) return PostForm(engine, ServerScriptUrl(script), form, headers);
  // The limit is the client's for requests made while it is set: this one alone.
  const double before = client->TimeoutSeconds(), connectBefore = client->ConnectTimeoutSeconds();
  // Zero or less counts as no limit here. The limit is only ever tightened: with 30 seconds set, a
  // request for 10 gives 10, while with 5 set it stays 5.
  if (before <= 0 || timeLimitSeconds < before) client->SetTimeout(timeLimitSeconds);
  if (connectBefore <= 0 || timeLimitSeconds < connectBefore) client->SetConnectTimeout(timeLimitSeconds);
  Async<WebResponse> answer = PostForm(engine, ServerScriptUrl(script), form, headers);
  // Put back as soon as the request is made, not when its answer arrives, so later requests keep
  // the client's usual limits.
  client->SetTimeout(before);
  client->SetConnectTimeout(connectBefore);
  return answer;
}

namespace {

// A short plain text is the game server's own no ("1", "0\n"); an empty body, markup or
// bytes that are not text come from something in front of it (a proxy, a portal page).
bool IsPlainNo(std::string_view text) {
  // Tab, carriage return and newline pass, so "0\n" is a no. A '<' anywhere, another control
  // character or a byte above 0x7e disqualifies the text.
  constexpr size_t kLongestNo = 256;
  if (text.empty() || text.size() > kLongestNo) return false;
  for (char c : text) {
    auto u = static_cast<unsigned char>(c);
    if (c == '<' || (u < 0x20 && c != '\t' && c != '\r' && c != '\n') || u > 0x7e) return false;
  }
  return true;
}

}  // namespace

// Only a complete 2xx answer is judged by its text. A 200 that was cut off takes the last return
// even when its text reads as a yes, and gets its kind from the answer's own failure.
Result<void> UploadAnswer(const WebResponse& answer) {
  const long status = answer.status;
  if (status >= 200 && status < 300 && !answer.incomplete) {
    if (protocol::IsYes(answer.text)) return {};
    const ErrorKind kind = IsPlainNo(answer.text) ? ErrorKind::kRefused : ErrorKind::kUnavailable;
    return Error{UploadFailureText(answer), kind};
  }
  return Error{UploadFailureText(answer), answer.Failure().kind};
}

UploadVerdict JudgeUpload(const WebResponse& answer) {
  const Result<void> taken = UploadAnswer(answer);
  if (taken) return UploadVerdict::kTaken;
  // Only a refusal settles the run as lost; every other error kind keeps it for another try.
  return taken.error().Is(ErrorKind::kRefused) ? UploadVerdict::kRefused : UploadVerdict::kTryLater;
}

// The request's own error comes first, as it says more than a status. A 2xx answer with a yes that
// still failed, being incomplete, falls through to the bare "HTTP 200" form.
std::string UploadFailureText(const WebResponse& answer) {
  if (!answer.error.empty()) return answer.error;
  if (answer.status >= 300 && answer.status < 400)
    return "the answer is a redirect (HTTP " + std::to_string(answer.status) + ")";
  if (answer.status >= 200 && answer.status < 300 && !protocol::IsYes(answer.text))
    return IsPlainNo(answer.text) ? "the server did not take it" : "the answer is not the game server's";
  return "HTTP " + std::to_string(answer.status);
}

}  // namespace ak
