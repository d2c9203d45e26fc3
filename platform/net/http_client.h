#pragma once
// The game's HTTP client: requests run inside libcurl's multi interface, which the engine
// polls once per frame on the main thread (input step), so answers are handled on the main
// thread and no thread of our own exists. Every request owns its connection handle; many
// can be in flight at once. Nothing is retried.
#include <cstddef>
#include <memory>
#include <optional>
#include <string>

#include "platform/core/async.h"
#include "platform/core/engine.h"
#include "platform/net/web_form.h"
#include "platform/net/web_response.h"

namespace ak {

class HttpClient : public EngineSystem {
 public:
  // 0 seconds: no time limit.
  explicit HttpClient(double timeoutSeconds = 0);
  ~HttpClient() override;
  HttpClient(const HttpClient&) = delete;
  HttpClient& operator=(const HttpClient&) = delete;

  // POSTs the form as application/x-www-form-urlencoded, with the extra header fields. The
  // result completes on a later poll: failed (ok false) on a network error or a status of 400
  // or above. A field whose name or value could break the request's head fails at once.
  Async<WebResponse> Post(const std::string& url, const WebForm& form, const HttpHeaders& headers = {});
  // GETs the URL, the same in every other way.
  Async<WebResponse> Get(const std::string& url, const HttpHeaders& headers = {});

  // Moves the transfers on and completes those that ended.
  void Poll();
  void OnInput() override;

  // Headless runs: each frame's poll first waits until the requests in flight have ended, so
  // an answer arrives on the frame after its request was sent however fast the machine and
  // the server are, and a run's log depends on the answers alone. A request is waited for
  // up to its time limit (kLongestAwaitSeconds without one); past that it carries on as in
  // a windowed run, so one that never ends cannot stop the game.
  void SetAwaitAnswers(bool await) { awaitAnswers_ = await; }
  bool AwaitsAnswers() const { return awaitAnswers_; }
  // Polls until no request that may still be waited for is in flight.
  void AwaitInFlight();
  static constexpr double kLongestAwaitSeconds = 60;

  size_t InFlight() const;
  double TimeoutSeconds() const { return timeoutSeconds_; }
  // For requests sent from now on; 0: no time limit.
  void SetTimeout(double seconds) { timeoutSeconds_ = seconds; }
  // The limit on making the connection alone, so a dead server fails fast; 0: curl's own.
  void SetConnectTimeout(double seconds) { connectTimeoutSeconds_ = seconds; }
  double ConnectTimeoutSeconds() const { return connectTimeoutSeconds_; }

  // An answer body above this is cut off and the request fails: a server's answer is
  // outside input and must not eat the phone's memory.
  static constexpr size_t kMaxAnswerBytes = size_t{4} << 20;

 private:
  struct Transfer;
  struct Multi;
  // A POST of `body` as a form, or a GET without one.
  Async<WebResponse> Send(const std::string& url, std::optional<std::string> body,
                          const HttpHeaders& headers);
  void Finish(Transfer& transfer, int curlCode);

  double timeoutSeconds_;
  double connectTimeoutSeconds_ = 0;
  bool awaitAnswers_ = false;
  std::unique_ptr<Multi> multi_;
};

// Adds the client to the engine, its time limit from the "request_timeout_seconds" setting
// and its connection limit from "request_connect_timeout_seconds" (seconds, 0 or absent:
// none; a bad value is logged and means none). Call before the
// first frame: systems must not be added while the engine walks them.
HttpClient& InstallHttpClient(Engine& engine);

// POSTs with the engine's client; without one the request fails at once, with a reason.
// The engine's client GETs the URL within `timeLimitSeconds` (connection included); failed
// at once without a client.
Async<WebResponse> GetUrl(Engine& engine, const std::string& url, double timeLimitSeconds);
Async<WebResponse> PostForm(Engine& engine, const std::string& url, const WebForm& form,
                            const HttpHeaders& headers = {});

}  // namespace ak
