// What the HTTP client costs the main thread: the per-frame poll, and a form POST's round
// trip over loopback when polled in a tight loop. And what reading a large table costs,
// whole and refused.
#include <benchmark/benchmark.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "platform/json/json.h"
#include "platform/json/json_row_reader.h"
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

// An enemy table of `rows` rows, as a file holds it.
std::string Table(int rows) {
  std::string text = "[\n";
  for (int i = 0; i < rows; ++i) {
    text +=
        R"(  { "eName": "Raider)" + std::to_string(i) +
        R"(", "eType": "Normal", "eEXP": 10, "eScore": 10, "eLevel": 0, "ePower": 5.0, "eSpeed": 3.0, "eDelay": 1.0, "eHealth": 10.0 })";
    text += i + 1 < rows ? ",\n" : "\n";
  }
  return text + "]";
}

// The table inside the wrapper the game's table reader puts around it.
std::string Wrapped(const std::string& table) {
  return "{ \"items\": " + table + "}";
}

struct Row {
  std::string name, type;
  int32_t exp = 0, score = 0;
  float level = 0, power = 0, speed = 0, delay = 0, health = 0;
};

Result<void> ReadRows(const std::string& text, std::vector<Row>& rows) {
  rows.clear();
  return json::ReadObjectArray(
      text, "items",
      [&](json::RowReader& v) {
        Row& r = rows.emplace_back();
        v.Field("eName", r.name);
        v.Field("eType", r.type);
        v.Field("eEXP", r.exp);
        v.Field("eScore", r.score);
        v.Field("eLevel", r.level);
        v.Field("ePower", r.power);
        v.Field("eSpeed", r.speed);
        v.Field("eDelay", r.delay);
        v.Field("eHealth", r.health);
      },
      json::Wrapping{11, 1}, [&](size_t count) { rows.reserve(count); });
}

void BM_ReadTableRows(benchmark::State& state) {
  const std::string text = Wrapped(Table(static_cast<int>(state.range(0))));
  std::vector<Row> rows;
  for (auto _ : state) {
    if (!ReadRows(text, rows) || rows.size() != static_cast<size_t>(state.range(0)))
      state.SkipWithError("table did not read");
    benchmark::DoNotOptimize(rows.data());
  }
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(text.size()));
}
BENCHMARK(BM_ReadTableRows)->Arg(10000)->Unit(benchmark::kMillisecond);

// A refused table costs a second, slower pass that finds where it goes wrong: here at
// its very end, the worst place.
void BM_ReadCutOffTable(benchmark::State& state) {
  std::string table = Table(static_cast<int>(state.range(0)));
  table.pop_back();  // the array's close
  const std::string text = Wrapped(table);
  std::vector<Row> rows;
  for (auto _ : state) {
    auto r = ReadRows(text, rows);
    if (r || r.error().message.find("ends early") == std::string::npos) state.SkipWithError("not refused");
  }
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(text.size()));
}
BENCHMARK(BM_ReadCutOffTable)->Arg(10000)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace ak

BENCHMARK_MAIN();
