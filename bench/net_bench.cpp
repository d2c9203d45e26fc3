// What the HTTP client costs the main thread: the per-frame poll, and a form POST's round
// trip over loopback when polled in a tight loop.
#include <benchmark/benchmark.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "platform/net/http_client.h"
#include "tests/support/local_responder.h"

namespace ak {
namespace {

WebForm UserForm() {
  WebForm form;
  form.Add("GameCode", 1).Add("ReqData", "UserData").Add("UserId", "Łukasz Żółw 日本");
  return form;
}

void BM_FormEncode(benchmark::State& state) {
  WebForm form = UserForm();
  for (auto _ : state) benchmark::DoNotOptimize(form.Encode());
}
BENCHMARK(BM_FormEncode);

void BM_PollIdle(benchmark::State& state) {
  HttpClient client;
  for (auto _ : state) client.Poll();
}
BENCHMARK(BM_PollIdle);

// Requests whose answers the server holds back: the poll only looks at open connections.
void BM_PollWithRequestsWaiting(benchmark::State& state) {
  std::atomic<bool> release{false};
  test::LocalResponder responder;
  responder.server().Post("/held", [&](const httplib::Request&, httplib::Response& res) {
    while (!release) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    res.set_content("0", "text/plain");
  });
  HttpClient client;
  std::vector<Async<WebResponse>> held;
  for (int i = 0; i < state.range(0); ++i) held.push_back(client.Post(responder.Url("/held"), UserForm()));
  for (int i = 0; i < 50; ++i) client.Poll();  // connections open and requests sent
  for (auto _ : state) client.Poll();
  release = true;
  for (auto& r : held) {
    while (!r.Done()) client.Poll();
  }
}
BENCHMARK(BM_PollWithRequestsWaiting)->Arg(1)->Arg(4);

void BM_RoundTrip(benchmark::State& state) {
  test::LocalResponder responder;
  responder.server().Post("/DataResponse.php", [](const httplib::Request&, httplib::Response& res) {
    res.set_content(R"([{"uCode":"1","uID":"UTest","uGameScore":0,"uGameWave":0}])", "application/json");
  });
  HttpClient client;
  std::string url = responder.Url("/DataResponse.php");
  for (auto _ : state) {
    auto r = client.Post(url, UserForm());
    while (!r.Done()) client.Poll();
    if (!r.Value().ok) state.SkipWithError(r.Value().error.c_str());
  }
}
BENCHMARK(BM_RoundTrip)->UseRealTime();

}  // namespace
}  // namespace ak

BENCHMARK_MAIN();
