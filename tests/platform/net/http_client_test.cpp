// The HTTP client against a local responder on loopback, driven frame by frame.
#include "platform/net/http_client.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "tests/support/local_responder.h"
#include "tests/support/test_engine.h"

namespace ak {
namespace {

using namespace std::chrono_literals;

// Installs a client in the test's engine and leaves the stepping to the tests, so a request makes
// its way only while frames run.
class Http : public test::TestEngine {
 protected:
  void SetUp() override { client = &InstallHttpClient(engine); }

  // Frames until the request ends; the wall-clock bound only keeps a broken client from
  // hanging the run.
  WebResponse Await(const Async<WebResponse>& request) {
    auto end = std::chrono::steady_clock::now() + 10s;
    while (!request.Done() && std::chrono::steady_clock::now() < end) {
      Step();
      // Gives the network and the responder's thread time between frames, so the loop does not
      // spin.
      std::this_thread::sleep_for(2ms);
    }
    // EXPECT rather than ASSERT, because ASSERT cannot be used in a function that returns a value.
    // An unfinished request yields an empty WebResponse, so Value() is not read before there is
    // one.
    EXPECT_TRUE(request.Done()) << "the request did not end";
    return request.Done() ? request.Value() : WebResponse{};
  }

  test::LocalResponder responder;
  HttpClient* client = nullptr;
};

TEST_F(Http, PostsTheFormAsAnUrlEncodedBodyAndReturnsTheAnswerByteForByte) {
  // The handler fills these on the responder's thread. They are read only after Await has
  // returned, by which time the handler has finished and its answer has arrived.
  std::string contentType, body, userId;
  responder.server().Post("/LoginCheck.php", [&](const httplib::Request& req, httplib::Response& res) {
    contentType = req.get_header_value("Content-Type");
    body = req.body;
    userId = req.get_param_value("UserId");
    res.set_content("0\n", "text/plain");
  });
  WebForm form;
  form.Add("GameCode", 1).Add("UserId", "Zoë van Dijk+1");

  WebResponse r = Await(client->Post(responder.Url("/LoginCheck.php"), form));

  EXPECT_TRUE(r.ok);
  EXPECT_EQ(r.status, 200);
  EXPECT_EQ(r.text, "0\n");
  EXPECT_EQ(r.error, "");
  EXPECT_EQ(contentType, "application/x-www-form-urlencoded");
  // Fields keep the order in which they were added. The ë becomes its two UTF-8 bytes, %C3%AB, and
  // a space becomes '+', so a real plus sign must be sent as %2B or the server would read it as a
  // space.
  EXPECT_EQ(body, "GameCode=1&UserId=Zo%C3%AB+van+Dijk%2B1");
  EXPECT_EQ(userId, "Zoë van Dijk+1");
  EXPECT_EQ(client->InFlight(), 0u);
}

TEST_F(Http, SendsTheGivenHeaderFieldsAndReturnsTheAnswersOwn) {
  std::string sent, contentType;
  responder.server().Post("/key", [&](const httplib::Request& req, httplib::Response& res) {
    sent = req.get_header_value("X-AgeKeeper-Key");
    contentType = req.get_header_value("Content-Type");
    res.set_header("X-AgeKeeper-Key", "  abc123  ");
    res.set_content("0", "text/plain");
  });
  WebResponse r = Await(client->Post(responder.Url("/key"), WebForm(), {{"X-AgeKeeper-Key", "k-1"}}));
  EXPECT_TRUE(r.ok);
  EXPECT_EQ(sent, "k-1");
  EXPECT_EQ(contentType, "application/x-www-form-urlencoded") << "the form's own fields stay";
  EXPECT_EQ(r.Header("x-agekeeper-key"), "abc123") << "found whatever its case, without the spaces around";
  EXPECT_EQ(r.Header("Content-Type"), "text/plain");
  EXPECT_EQ(r.Header("X-Absent"), "");

  // A field that would end the line, or a name that is none, is never sent.
  int reached = 0;
  responder.server().Post("/never", [&](const httplib::Request&, httplib::Response& res) {
    ++reached;
    res.set_content("0", "text/plain");
  });
  // The first two values hold line breaks, which would start a header line of their own. The names
  // that follow hold a colon, nothing, and a space. Each refusal comes back as an ordinary failed
  // response, while the counter shows that the server was never reached.
  const HttpHeaders bad[] = {{{"X-Key", "a\r\nX-Admin: yes"}},
                             {{"X-Key", "a\nb"}},
                             {{"X-Key: x", "v"}},
                             {{"", "v"}},
                             {{"X Key", "v"}}};
  for (const HttpHeaders& headers : bad) {
    WebResponse refused = Await(client->Post(responder.Url("/never"), WebForm(), headers));
    EXPECT_FALSE(refused.ok);
    EXPECT_NE(refused.error.find("cannot be sent"), std::string::npos) << refused.error;
  }
  EXPECT_EQ(reached, 0);
}

TEST_F(Http, AStatusOf400OrAboveFailsWhateverTheBody) {
  struct Case {
    int status;
    bool ok;
    std::string error;
    // The successful cases leave this at its default, and it is not checked for them.
    ErrorKind kind = ErrorKind::kUnavailable;  // of Failure(), for the failed ones
  };
  // Redirects count as success here, with the status left as it is. Among the failures, 429 is a
  // limit, and 408 and the 5xx codes mean the server is unavailable, while the other 4xx codes are
  // refusals. The error text is the answer's status line.
  const Case cases[] = {
      {200, true, ""},
      {204, true, ""},
      {302, true, ""},
      {400, false, "HTTP/1.1 400 Bad Request", ErrorKind::kRefused},
      {403, false, "HTTP/1.1 403 Forbidden", ErrorKind::kRefused},
      {404, false, "HTTP/1.1 404 Not Found", ErrorKind::kRefused},
      {408, false, "HTTP/1.1 408 Request Timeout", ErrorKind::kUnavailable},
      {429, false, "HTTP/1.1 429 Too Many Requests", ErrorKind::kLimit},
      {500, false, "HTTP/1.1 500 Internal Server Error", ErrorKind::kUnavailable},
      {503, false, "HTTP/1.1 503 Service Unavailable", ErrorKind::kUnavailable},
  };
  responder.server().Post(R"(/status/(\d+))", [](const httplib::Request& req, httplib::Response& res) {
    res.status = std::stoi(req.matches[1]);
    // A 204 answer has no body by the rules of HTTP, hence the empty text expected below.
    if (res.status != 204) res.set_content("0", "text/plain");
  });
  for (const auto& c : cases) {
    WebResponse r = Await(client->Post(responder.Url("/status/" + std::to_string(c.status)), WebForm()));
    EXPECT_EQ(r.ok, c.ok) << c.status;
    EXPECT_EQ(r.status, c.status);
    EXPECT_EQ(r.error, c.error);
    if (!c.ok) {
      EXPECT_EQ(r.Failure().message, c.error);
      // Compares names rather than enum values, so a failure prints readable words.
      EXPECT_EQ(ErrorKindName(r.Failure().kind), ErrorKindName(c.kind)) << c.status;
    }
    EXPECT_EQ(r.text, c.status == 204 ? "" : "0") << "the body is kept either way";
  }
}

TEST_F(Http, ABusyAnswerCarriesItsRetryAfter) {
  responder.server().Post("/busy", [](const httplib::Request&, httplib::Response& res) {
    res.status = 429;
    res.set_header("Retry-After", "7");
  });
  responder.server().Post(
      "/fine", [](const httplib::Request&, httplib::Response& res) { res.set_content("0", "text/plain"); });
  WebResponse busy = Await(client->Post(responder.Url("/busy"), WebForm()));
  EXPECT_EQ(busy.status, 429);
  EXPECT_EQ(busy.retryAfterSeconds, 7);
  // Without the header the value is 0, so a caller can tell that no wait was asked for.
  EXPECT_EQ(Await(client->Post(responder.Url("/fine"), WebForm())).retryAfterSeconds, 0);
}

TEST_F(Http, ARefusedConnectionFailsWithCurlsWords) {
  int port = test::ClosedPort();
  WebResponse r = Await(client->Post("http://127.0.0.1:" + std::to_string(port) + "/x", WebForm()));
  EXPECT_FALSE(r.ok);
  // Status 0 means that no HTTP answer came at all.
  EXPECT_EQ(r.status, 0);
  // Only the start is compared, because the rest of curl's message varies.
  EXPECT_TRUE(r.error.starts_with("Failed to connect to 127.0.0.1 port " + std::to_string(port))) << r.error;
  EXPECT_EQ(ErrorKindName(r.Failure().kind), "unavailable");
}

TEST_F(Http, AnUnusableAddressFailsWithAReason) {
  // A file address must fail too, although file is a scheme curl itself can handle.
  for (std::string url : {"file:///etc/hostname", "no scheme at all", ""}) {
    WebResponse r = Await(client->Post(url, WebForm()));
    EXPECT_FALSE(r.ok) << url;
    EXPECT_FALSE(r.error.empty()) << url;
  }
}

TEST_F(Http, SeveralRequestsAreInFlightAtOnce) {
  // Each answer waits until all three requests have reached the server, which only
  // happens if the client has them open at the same time.
  std::mutex m;
  std::condition_variable cv;
  int arrived = 0;
  responder.server().Post("/together", [&](const httplib::Request& req, httplib::Response& res) {
    // Waiting on the condition variable gives the lock up, which lets the other two handlers in to
    // count themselves.
    std::unique_lock lock(m);
    ++arrived;
    cv.notify_all();
    // The 8 s are shorter than the 10 s of Await, so a client that sends one request at a time
    // gets the answer "0 alone" and fails on the text, not on a request that never ended. The
    // returned value is the predicate's, so false means the time ran out.
    bool all = cv.wait_for(lock, 8s, [&] { return arrived == 3; });
    res.set_content(req.get_param_value("n") + (all ? " together" : " alone"), "text/plain");
  });
  std::vector<Async<WebResponse>> requests;
  for (int n = 0; n < 3; ++n)
    requests.push_back(client->Post(responder.Url("/together"), WebForm().Add("n", n)));
  // Requests count as in flight from the call to Post, before any frame has run.
  EXPECT_EQ(client->InFlight(), 3u);
  // The number sent in each form comes back in its answer, so this also checks that answers reach
  // their own requests, whatever order they end in.
  for (int n = 0; n < 3; ++n) EXPECT_EQ(Await(requests[n]).text, std::to_string(n) + " together");
}

TEST_F(Http, AnAnswerAboveTheSizeBoundFails) {
  responder.server().Post("/huge", [](const httplib::Request&, httplib::Response& res) {
    // One byte over the bound, the smallest answer that has to fail.
    res.set_content(std::string(HttpClient::kMaxAnswerBytes + 1, 'x'), "text/plain");
  });
  WebResponse r = Await(client->Post(responder.Url("/huge"), WebForm()));
  EXPECT_FALSE(r.ok);
  EXPECT_EQ(r.error, "the answer is larger than " + std::to_string(HttpClient::kMaxAnswerBytes) + " bytes");
  EXPECT_EQ(ErrorKindName(r.Failure().kind), "unavailable") << "a cut answer is no refusal";
}

// A sequence that sends one form and keeps what came back.
class Asker : public Component {
 public:
  std::string url;
  // -1 stands for "not yet"; both are set from the engine's frame count.
  int64_t sentFrame = -1, answeredFrame = -1;
  std::optional<WebResponse> answer;

 protected:
  // The sequence starts on the first frame and not when the component is added, so a test can
  // still set `url` after AddComponent.
  void OnFirstFrame() override { StartSequence(Ask()); }
  Sequence Ask() {
    sentFrame = CurrentFrame();
    // The sequence is suspended here and goes on once the request has ended, whether it succeeded
    // or failed.
    WebResponse r = co_await PostForm(Engine::Current(), url, WebForm().Add("GameCode", 1));
    answeredFrame = CurrentFrame();
    // Set last, because tests take a filled `answer` as the sign that `answeredFrame` is valid
    // too.
    answer = std::move(r);
  }
};

TEST_F(Http, ATimedSequenceResumesOnALaterFrameWithTheAnswer) {
  responder.server().Post("/echo", [](const httplib::Request& req, httplib::Response& res) {
    res.set_content(req.body, "text/plain");
  });
  auto asker = engine.CreateObject("Asker")->AddComponent<Asker>();
  asker->url = responder.Url("/echo");
  auto end = std::chrono::steady_clock::now() + 10s;
  while (!asker->answer && std::chrono::steady_clock::now() < end) {
    Step();
    std::this_thread::sleep_for(2ms);
  }
  ASSERT_TRUE(asker->answer);
  EXPECT_TRUE(asker->answer->ok);
  EXPECT_EQ(asker->answer->text, "GameCode=1");
  // Here the answer may take any number of frames, so only the order is checked; the exact
  // distance is checked below with SetAwaitAnswers.
  EXPECT_GT(asker->answeredFrame, asker->sentFrame);
}

TEST(HttpWithoutClient, PostFormFailsAtOnceWithAReason) {
  Engine engine;
  engine.log().SetStderr(false);
  auto r = PostForm(engine, "http://127.0.0.1:1/", WebForm());
  // No frame is stepped, so the failure must already be there when PostForm returns. A sequence
  // awaiting it would otherwise wait for a client that does not exist.
  ASSERT_TRUE(r.Done());
  EXPECT_FALSE(r.Value().ok);
  EXPECT_EQ(r.Value().error, "no HTTP client is installed in this engine");
}

TEST(HttpSetting, TheTimeLimitsAreReadAndABadValueIsOneErrorLineEach) {
  struct Case {
    std::optional<std::string> value;
    double seconds;
    bool error;
  };
  // An unset value and "0" both read as 0 without complaint. A value is refused when it is
  // negative, not finite, or followed by other text as in "3s", and then reads as 0 as well.
  const Case cases[] = {{std::nullopt, 0, false}, {"0", 0, false},  {"2.5", 2.5, false}, {"abc", 0, true},
                        {"-1", 0, true},          {"inf", 0, true}, {"3s", 0, true}};
  for (const auto& c : cases) {
    // A new engine for each case, so its log starts empty and the count below belongs to this case
    // alone.
    Engine e;
    e.log().SetStderr(false);
    e.log().SetCapture(true);
    if (c.value) e.settings().Set("request_timeout_seconds", *c.value);
    // The connection limit reads the same way, from its own setting.
    if (c.value) e.settings().Set("request_connect_timeout_seconds", *c.value);
    HttpClient& client = InstallHttpClient(e);
    EXPECT_EQ(client.TimeoutSeconds(), c.seconds) << c.value.value_or("(none)");
    EXPECT_EQ(client.ConnectTimeoutSeconds(), c.seconds) << c.value.value_or("(none)");
    // Two lines, since the same bad value was given to two settings and each reports its own.
    EXPECT_EQ(e.log().Lines().size(), c.error ? 2u : 0u) << c.value.value_or("(none)");
  }
}

// "/held" answers only once released (or after 10 s), so a request to it outlives a short limit.
class HttpTimeLimit : public test::TestEngine {
 protected:
  HttpTimeLimit() {
    responder.server().Post("/held", [this](const httplib::Request&, httplib::Response& res) {
      std::unique_lock lock(m);
      cv.wait_for(lock, 10s, [&] { return release; });
      res.set_content("0", "text/plain");
    });
  }
  // Frees a handler still waiting when a test ends early; otherwise it would hold on for up to 10
  // s.
  ~HttpTimeLimit() override { Release(); }
  void Release() {
    {
      // The flag changes under the lock, so a handler cannot check it, find it false, and then
      // miss the notification before it starts to wait.
      std::lock_guard lock(m);
      release = true;
    }
    cv.notify_all();
  }

  std::mutex m;
  std::condition_variable cv;
  bool release = false;
  // Declared last and so destroyed first, while the mutex, condition variable and flag that its
  // handler uses still exist.
  test::LocalResponder responder;
};

TEST_F(HttpTimeLimit, ARequestThatOutlivesTheLimitFails) {
  // Set before the client is installed. At 0.3 s it is far below the 10 s that "/held" can last,
  // so the limit is what ends the request.
  engine.settings().Set("request_timeout_seconds", "0.3");
  HttpClient& client = InstallHttpClient(engine);
  auto request = client.Post(responder.Url("/held"), WebForm());
  auto end = std::chrono::steady_clock::now() + 10s;
  while (!request.Done() && std::chrono::steady_clock::now() < end) {
    Step();
    std::this_thread::sleep_for(2ms);
  }
  // Comes before the checks, so the handler is let go whatever they find.
  Release();
  ASSERT_TRUE(request.Done());
  EXPECT_FALSE(request.Value().ok);
  EXPECT_TRUE(request.Value().timedOut);
  EXPECT_TRUE(request.Value().error.starts_with("Operation timed out")) << request.Value().error;
}

TEST_F(HttpTimeLimit, AFrameAwaitingAnAnswerWaitsNoLongerThanTheLimit) {
  engine.settings().Set("request_timeout_seconds", "0.3");
  HttpClient& client = InstallHttpClient(engine);
  client.SetAwaitAnswers(true);
  auto request = client.Post(responder.Url("/held"), WebForm());
  const auto started = std::chrono::steady_clock::now();
  // With SetAwaitAnswers this one frame blocks until the request ends, so no loop is needed.
  Step();
  const auto waited = std::chrono::steady_clock::now() - started;
  Release();
  ASSERT_TRUE(request.Done()) << "the one frame waited until the limit ended the request";
  EXPECT_TRUE(request.Value().timedOut);
  // The bound lies between the 0.3 s limit and the 10 s hold: it leaves room for a slow machine,
  // yet fails if the frame waited for the server instead of the limit.
  EXPECT_LT(waited, 5s);
}

TEST_F(Http, AwaitingAnswersEachArrivesOnTheFrameAfterItsRequest) {
  client->SetAwaitAnswers(true);
  // Slow against a frame, as a real server across a network is.
  responder.server().Post("/slow", [](const httplib::Request& req, httplib::Response& res) {
    std::this_thread::sleep_for(100ms);
    res.set_content(req.body, "text/plain");
  });
  for (int i = 0; i < 3; ++i) {
    auto asker = engine.CreateObject("Asker")->AddComponent<Asker>();
    asker->url = responder.Url("/slow");
    // The first frame starts the sequence and sends the form, and the second waits for the answer
    // and resumes the sequence. Without the waiting, two frames would pass long before the
    // handler's 100 ms are over.
    Step(2);
    ASSERT_TRUE(asker->answer) << "request " << i;
    EXPECT_EQ(asker->answer->text, "GameCode=1");
    EXPECT_EQ(asker->answeredFrame, asker->sentFrame + 1) << "request " << i;
  }
}

}  // namespace
}  // namespace ak
