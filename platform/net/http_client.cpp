/*
 * Runs HTTP requests through curl's multi interface on the caller's thread. Send sets up a
 * Transfer, hands it to curl and returns its result at once; after that the request moves on only
 * inside Poll, which AwaitInFlight repeats. During a Poll curl calls OnBody and OnHeader, which
 * gather the answer in the Transfer, and Finish turns a finished one into a WebResponse and
 * completes the result. A request that can't be started gives a result already completed with an
 * error, so callers handle failure in one way.
 */
#include "platform/net/http_client.h"

#include <curl/curl.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <vector>

#include "platform/core/log.h"
#include "platform/net/backoff.h"

namespace ak {
namespace {

void GlobalInit() {
  // Once per process; curl's global state is never torn down because other engines (tests)
  // may come after this one.
  static const CURLcode code = curl_global_init(CURL_GLOBAL_DEFAULT);
  (void)code;
}

struct EasyDeleter {
  void operator()(CURL* c) const { curl_easy_cleanup(c); }
};
struct MultiDeleter {
  void operator()(CURLM* m) const { curl_multi_cleanup(m); }
};
struct ListDeleter {
  void operator()(curl_slist* l) const { curl_slist_free_all(l); }
};

Async<WebResponse> FailedNow(std::string error) {
  Async<WebResponse> result;
  WebResponse r;
  r.error = std::move(error);
  result.Complete(std::move(r));
  return result;
}

}  // namespace

// One request from Send to Finish. curl holds pointers to this object, its header list and its
// error buffer, so it lives on the heap and must not move or die while its handle is in the multi
// handle.
struct HttpClient::Transfer {
  std::unique_ptr<CURL, EasyDeleter> easy;
  std::unique_ptr<curl_slist, ListDeleter> headers;
  std::string answer;
  std::string statusLine;
  HttpHeaders received;
  double retryAfter = 0;
  bool tooLarge = false;
  char error[CURL_ERROR_SIZE] = {};
  Async<WebResponse> result;
  // Until when a frame may wait for this request's answer (AwaitInFlight).
  std::chrono::steady_clock::time_point awaitUntil;

  // curl calls these from C: nothing may throw through them.
  static size_t OnBody(char* data, size_t size, size_t count, void* self) noexcept {
    auto& t = *static_cast<Transfer*>(self);
    size_t length = size * count;
    // Returning less than `length` makes curl end the transfer with a write error; tooLarge lets
    // Finish tell this case from others. An answer of exactly kMaxAnswerBytes still passes.
    if (t.answer.size() + length > kMaxAnswerBytes) {
      t.tooLarge = true;
      return 0;
    }
    try {
      t.answer.append(data, length);
    } catch (...) {
      return 0;
    }
    return length;
  }
  static size_t OnHeader(char* data, size_t size, size_t count, void* self) noexcept {
    auto& t = *static_cast<Transfer*>(self);
    size_t length = size * count;
    std::string_view line(data, length);
    // The last status line wins: a "100 Continue" may come before the real one.
    if (line.starts_with("HTTP/")) {
      // The line comes with its line end, and over HTTP/2 with a space after the code, as there is
      // no reason phrase. It is trimmed because Finish may show it as the error.
      while (!line.empty() && (line.back() == '\r' || line.back() == '\n' || line.back() == ' ')) {
        line.remove_suffix(1);
      }
      try {
        t.statusLine.assign(line);
      } catch (...) {
        return 0;
      }
      t.retryAfter = 0;  // a header of an interim answer does not count
      t.received.clear();
      return length;
    }
    // Read before the limit on kept headers applies, so a Retry-After that comes late in a long
    // list still counts.
    if (auto seconds = RetryAfterHeader(line)) t.retryAfter = *seconds;
    const size_t colon = line.find(':');
    // Headers past the limit are dropped without failing the request. The blank line that ends the
    // headers has no colon and is passed over here.
    if (colon != std::string_view::npos && colon > 0 && t.received.size() < WebResponse::kMaxHeaders) {
      auto trim = [](std::string_view v) {
        while (!v.empty() && (v.front() == ' ' || v.front() == '\t')) v.remove_prefix(1);
        while (!v.empty() && (v.back() == '\r' || v.back() == '\n' || v.back() == ' ' || v.back() == '\t'))
          v.remove_suffix(1);
        return v;
      };
      try {
        // "Content-Type: text/html\r\n" is kept as "Content-Type" and "text/html"; the name keeps
        // the case the server sent.
        t.received.emplace_back(std::string(line.substr(0, colon)),
                                std::string(trim(line.substr(colon + 1))));
      } catch (...) {
        return 0;
      }
    }
    return length;
  }
};

struct HttpClient::Multi {
  std::unique_ptr<CURLM, MultiDeleter> handle{curl_multi_init()};
  std::vector<std::unique_ptr<Transfer>> transfers;

  ~Multi() {
    // Requests still in flight are dropped; their results simply never complete.
    for (auto& t : transfers) curl_multi_remove_handle(handle.get(), t->easy.get());
    // The easy handles are cleaned up here, before the multi handle, which goes when the members
    // are destroyed after this body.
    transfers.clear();
  }
};

HttpClient::HttpClient(double timeoutSeconds) : timeoutSeconds_(timeoutSeconds) {
  // Must come before Multi is made, as that calls curl_multi_init.
  GlobalInit();
  multi_ = std::make_unique<Multi>();
}

// Defined here because destroying multi_ needs the full type of Multi.
HttpClient::~HttpClient() = default;

size_t HttpClient::InFlight() const {
  return multi_->transfers.size();
}

Async<WebResponse> HttpClient::Post(const std::string& url, const WebForm& form, const HttpHeaders& extra) {
  // Even an empty form passes a body, if an empty one, so the request is still a POST; a missing
  // body is what makes a GET.
  return Send(url, form.Encode(), extra);
}

Async<WebResponse> HttpClient::Get(const std::string& url, const HttpHeaders& extra) {
  return Send(url, std::nullopt, extra);
}

Async<WebResponse> HttpClient::Send(const std::string& url, std::optional<std::string> body,
                                    const HttpHeaders& extra) {
  // The constructor doesn't report a failed curl_multi_init, so it shows here, on each request.
  if (!multi_->handle) return FailedNow("curl could not start its transfer engine");
  auto t = std::make_unique<Transfer>();
  t->easy.reset(curl_easy_init());
  if (!t->easy) return FailedNow("curl could not make a request handle");
  CURL* e = t->easy.get();

  for (const char* h : {"Content-Type: application/x-www-form-urlencoded",
                        // Without this curl waits for "100 Continue" on larger bodies.
                        "Expect:"}) {
    if (!body) break;
    curl_slist* grown = curl_slist_append(t->headers.get(), h);
    if (!grown) return FailedNow("curl could not allocate request headers");
    if (grown != t->headers.get()) t->headers.reset(grown);  // the head changes only on the first
  }
  // A refused field is reported by name only, since its value may be a secret such as an account
  // key.
  for (const auto& [name, value] : extra) {
    // A line break or a colon in the wrong place would add a field of its own choosing.
    if (name.empty() || name.find_first_of(":\r\n \t") != std::string::npos ||
        value.find_first_of("\r\n") != std::string::npos)
      return FailedNow("a request header field that cannot be sent: " + name);
    const std::string field = name + ": " + value;
    curl_slist* grown = curl_slist_append(t->headers.get(), field.c_str());
    if (!grown) return FailedNow("curl could not allocate request headers");
    if (grown != t->headers.get()) t->headers.reset(grown);
  }
  curl_slist* headers = t->headers.get();

  curl_easy_setopt(e, CURLOPT_ERRORBUFFER, t->error);
  // curl copies the URL, so the caller's string need not outlive this call.
  CURLcode set = curl_easy_setopt(e, CURLOPT_URL, url.c_str());
  if (set != CURLE_OK) return FailedNow(curl_easy_strerror(set));
  // Any other scheme curl was built with, such as file, is refused.
  curl_easy_setopt(e, CURLOPT_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(e, CURLOPT_HTTPHEADER, headers);
  if (body) {
    // The size must be set before the copy: curl then copies that many bytes instead of stopping
    // at the first zero byte.
    curl_easy_setopt(e, CURLOPT_POSTFIELDSIZE, static_cast<long>(body->size()));
    curl_easy_setopt(e, CURLOPT_COPYPOSTFIELDS, body->c_str());
  } else {
    curl_easy_setopt(e, CURLOPT_HTTPGET, 1L);
  }
  curl_easy_setopt(e, CURLOPT_WRITEFUNCTION, &Transfer::OnBody);
  // The pointer stays good when `t` is moved into the list below, and when the list grows, since
  // only the unique_ptr moves.
  curl_easy_setopt(e, CURLOPT_WRITEDATA, t.get());
  curl_easy_setopt(e, CURLOPT_HEADERFUNCTION, &Transfer::OnHeader);
  curl_easy_setopt(e, CURLOPT_HEADERDATA, t.get());
  curl_easy_setopt(e, CURLOPT_PRIVATE, t.get());
  // No signals: name lookups with a time limit would otherwise use SIGALRM.
  curl_easy_setopt(e, CURLOPT_NOSIGNAL, 1L);
  if (timeoutSeconds_ > 0) {
    // At least 1, because 0 means no limit to curl: 0.0004 seconds would round to 0 milliseconds.
    curl_easy_setopt(e, CURLOPT_TIMEOUT_MS, std::max(1L, std::lround(timeoutSeconds_ * 1000)));
  }
  if (connectTimeoutSeconds_ > 0) {
    curl_easy_setopt(e, CURLOPT_CONNECTTIMEOUT_MS, std::max(1L, std::lround(connectTimeoutSeconds_ * 1000)));
  }

  CURLMcode added = curl_multi_add_handle(multi_->handle.get(), e);
  if (added != CURLM_OK) return FailedNow(curl_multi_strerror(added));
  // Past curl's own limit by a little, so the limit, not the wait, ends a slow request.
  constexpr double kAwaitSlackSeconds = 1;
  // With a limit of 10 seconds a frame may wait 11 for this request; with no limit,
  // kLongestAwaitSeconds bounds the wait but not the request.
  double awaited = timeoutSeconds_ > 0 ? timeoutSeconds_ + kAwaitSlackSeconds : kLongestAwaitSeconds;
  t->awaitUntil =
      std::chrono::steady_clock::now() +
      std::chrono::duration_cast<std::chrono::steady_clock::duration>(std::chrono::duration<double>(awaited));
  // Copied before the move, which leaves `t` empty.
  Async<WebResponse> result = t->result;
  multi_->transfers.push_back(std::move(t));
  return result;
}

void HttpClient::Poll() {
  if (multi_->transfers.empty()) return;
  int running = 0;
  CURLMcode code = curl_multi_perform(multi_->handle.get(), &running);
  if (code != CURLM_OK) LogError(std::string("HTTP client: ") + curl_multi_strerror(code));
  int left = 0;
  while (CURLMsg* msg = curl_multi_info_read(multi_->handle.get(), &left)) {
    // The result in the message is valid only for CURLMSG_DONE.
    if (msg->msg != CURLMSG_DONE) continue;
    CURL* easy = msg->easy_handle;
    CURLcode result = msg->data.result;  // msg is gone once the handle is removed
    auto it = std::find_if(multi_->transfers.begin(), multi_->transfers.end(),
                           [&](const auto& t) { return t->easy.get() == easy; });
    curl_multi_remove_handle(multi_->handle.get(), easy);
    if (it == multi_->transfers.end()) continue;
    std::unique_ptr<Transfer> done = std::move(*it);
    // Taken off the list before Finish completes the result, so code that runs on completion can
    // send a new request without upsetting this loop or `it`.
    multi_->transfers.erase(it);
    Finish(*done, result);
  }
}

void HttpClient::OnInput() {
  // Waiting blocks until the answers are in or their wait is over; a plain Poll takes what has
  // arrived and returns.
  if (awaitAnswers_) {
    AwaitInFlight();
  } else {
    Poll();
  }
}

void HttpClient::AwaitInFlight() {
  // Short slices: curl is told of its own timers only through a perform.
  constexpr int kSliceMs = 20;
  Poll();
  for (;;) {
    auto now = std::chrono::steady_clock::now();
    bool waited = std::any_of(multi_->transfers.begin(), multi_->transfers.end(),
                              [&](const auto& t) { return now < t->awaitUntil; });
    // Also the way out when the list is empty. A request past its awaitUntil is not cancelled: it
    // stays in the list for a later Poll. One added during a Poll is waited for too, as the list
    // is looked at anew each time round.
    if (!waited) return;
    CURLMcode code = curl_multi_poll(multi_->handle.get(), nullptr, 0, kSliceMs, nullptr);
    if (code != CURLM_OK) {
      LogError(std::string("HTTP client: ") + curl_multi_strerror(code));
      return;
    }
    Poll();
  }
}

void HttpClient::Finish(Transfer& t, int curlCode) {
  WebResponse r;
  long status = 0;
  curl_easy_getinfo(t.easy.get(), CURLINFO_RESPONSE_CODE, &status);
  // Stays 0 when no status line came, for instance when the connection failed.
  r.status = status;
  r.retryAfterSeconds = t.retryAfter;
  r.headers = std::move(t.received);
  r.text = std::move(t.answer);
  r.timedOut = curlCode == CURLE_OPERATION_TIMEDOUT;
  // Status and text are filled in even then, so a 200 may come with only part of its body; callers
  // must look at `ok` or this flag, not the status alone.
  r.incomplete = curlCode != CURLE_OK;
  if (curlCode != CURLE_OK) {
    if (t.tooLarge) {
      r.error = "the answer is larger than " + std::to_string(kMaxAnswerBytes) + " bytes";
    } else {
      // The buffer holds curl's detailed message but may be empty; the general text for the code
      // stands in then.
      r.error = t.error[0] ? std::string(t.error) : curl_easy_strerror(static_cast<CURLcode>(curlCode));
    }
  } else if (status >= 400) {
    r.error = t.statusLine.empty() ? "HTTP " + std::to_string(status) : t.statusLine;
  } else {
    // This includes 3xx: curl is not told to follow redirects, so a 302 arrives as it is, with its
    // Location among the headers.
    r.ok = true;
  }
  t.result.Complete(std::move(r));
}

namespace {

// Reads a time limit in seconds, where 0 means none. A setting that is missing or empty gives 0
// silently; an unreadable one gives 0 and a log line.
double SecondsSetting(const Settings& settings, const char* key) {
  double seconds = 0;
  if (auto text = settings.Get(key); text && !text->empty()) {
    char* end = nullptr;
    double v = std::strtod(text->c_str(), &end);
    // strtod stops at the first character it can't use, so "5s" fails the end test; it also
    // accepts "inf" and "nan", which isfinite turns away.
    if (end == text->c_str() + text->size() && std::isfinite(v) && v >= 0) {
      seconds = v;
    } else {
      LogError(std::string("Setting ") + key + ": \"" + *text +
               "\" is not a number of seconds of 0 or more; requests have no time limit");
    }
  }
  return seconds;
}

}  // namespace

HttpClient& InstallHttpClient(Engine& engine) {
  HttpClient& client =
      engine.AddSystem<HttpClient>(SecondsSetting(engine.settings(), "request_timeout_seconds"));
  client.SetConnectTimeout(SecondsSetting(engine.settings(), "request_connect_timeout_seconds"));
  return client;
}

Async<WebResponse> GetUrl(Engine& engine, const std::string& url, double timeLimitSeconds) {
  HttpClient* client = engine.GetSystem<HttpClient>();
  if (!client) return FailedNow("no HTTP client is installed in this engine");
  // The limit is the client's for requests made while it is set: this one alone.
  const double before = client->TimeoutSeconds(), connectBefore = client->ConnectTimeoutSeconds();
  // The limit is only ever tightened: with 30 set, a limit of 10 applies, while with 5 set, the 5
  // stays. No limit at all, 0, gives way to the one asked for.
  if (before <= 0 || timeLimitSeconds < before) client->SetTimeout(timeLimitSeconds);
  if (connectBefore <= 0 || timeLimitSeconds < connectBefore) client->SetConnectTimeout(timeLimitSeconds);
  Async<WebResponse> answer = client->Get(url);
  // Send has already given the limits to curl and worked out awaitUntil, so putting the old ones
  // back doesn't change this request.
  client->SetTimeout(before);
  client->SetConnectTimeout(connectBefore);
  return answer;
}

Async<WebResponse> PostForm(Engine& engine, const std::string& url, const WebForm& form,
                            const HttpHeaders& headers) {
  if (HttpClient* client = engine.GetSystem<HttpClient>()) return client->Post(url, form, headers);
  return FailedNow("no HTTP client is installed in this engine");
}

}  // namespace ak
