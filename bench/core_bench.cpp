// Costs of the frame loop, of templated objects and of reading a large table.
#include <benchmark/benchmark.h>

#include <string>

#include "data/json_helper.h"
#include "platform/core/engine.h"

namespace ak {
namespace {

// The cheapest component that still has a frame hook, so the figure is mostly the engine's cost of
// calling it.
struct Counter : Component {
  int ticks = 0;
  void OnFrame() override { ++ticks; }
};

void BM_FramePerComponent(benchmark::State& state) {
  Engine engine;
  engine.log().SetStderr(false);
  engine.clock().UseFixedFrameTime(1.0 / 60.0);
  const int n = static_cast<int>(state.range(0));
  // Ten components an object, as figures carry several.
  for (int i = 0; i < n; i += 10) {
    ObjectRef o = engine.CreateObject("o");
    // The second condition stops the last object short when n is not a multiple of ten: for 25,
    // the objects get 10, 10 and 5.
    for (int k = 0; k < 10 && i + k < n; ++k) o->AddComponent<Counter>();
  }
  // One frame outside the timing takes the work that only a first frame has.
  engine.RunFrame();
  for (auto _ : state) engine.RunFrame();
  state.SetItemsProcessed(state.iterations() * n);
  // The rate is components per second, and the invert flag turns it into seconds per component:
  // 100 frames of 1,000 components in 0.01 s give 100 ns.
  state.counters["s_per_component"] = benchmark::Counter(
      static_cast<double>(state.iterations()) * n, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_FramePerComponent)->Arg(10)->Arg(1000)->Arg(100000)->Unit(benchmark::kMicrosecond);

struct Part : Component {
  float value = 0;
  void OnCreate() override { value = 1; }
};

void BM_TemplateCreateDestroy(benchmark::State& state) {
  Engine engine;
  engine.log().SetStderr(false);
  engine.clock().UseFixedFrameTime(1.0 / 60.0);
  // An enemy-like copy: a root with two components, a canvas with two bars, five in all.
  ObjectTemplate t = ObjectTemplate::Named("EnemyRoot").Tagged("Enemy");
  t.With<Part>().With<Part>();
  ObjectTemplate canvas = ObjectTemplate::Named("Canvas").At({0, 2, -0.1f});
  canvas.With<Part>();
  canvas.Child(ObjectTemplate::Named("HpBar").With<Part>());
  canvas.Child(ObjectTemplate::Named("BossBar").Inactive().With<Part>());
  // The canvas is moved into the root, so its bars have to be added before this line.
  t.Child(std::move(canvas));
  engine.RunFrame();
  for (auto _ : state) {
    // Instantiating, destroying and running the frame are timed together, so the figure includes
    // the cost of a frame. BM_EmptyFrame gives that cost for an engine without objects.
    ObjectRef o = engine.Instantiate(t, {20, 1, 3}, 0);
    engine.Destroy(o);
    engine.RunFrame();  // the deferred destruction happens at the frame's end
  }
}
BENCHMARK(BM_TemplateCreateDestroy);

void BM_EmptyFrame(benchmark::State& state) {
  Engine engine;
  engine.log().SetStderr(false);
  engine.clock().UseFixedFrameTime(1.0 / 60.0);
  for (auto _ : state) engine.RunFrame();
}
BENCHMARK(BM_EmptyFrame);

std::string EnemyTable(int rows) {
  std::string text = "[\n";
  for (int i = 0; i < rows; ++i) {
    text +=
        R"(  { "eName": "Raider)" + std::to_string(i) +
        R"(", "eType": "Normal", "eEXP": 10, "eScore": 10, "eLevel": 0, "ePower": 5.0, "eSpeed": 3.0, "eDelay": 1.0, "eHealth": 10.0 })";
    // JSON allows no comma after the last row, so that row gets just a line break. With two rows,
    // Raider0 ends in a comma and Raider1 does not.
    text += i + 1 < rows ? ",\n" : "\n";
  }
  return text + "]";
}

void BM_ReadTable(benchmark::State& state) {
  std::string text = EnemyTable(static_cast<int>(state.range(0)));
  for (auto _ : state) {
    auto rows = JsonHelper::FromJson<EnemyData>(text);
    // The row count is checked too, so a table read in part cannot pass for a fast one.
    if (!rows || rows->size() != static_cast<size_t>(state.range(0)))
      state.SkipWithError("table did not read");
    benchmark::DoNotOptimize(rows);
  }
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(text.size()));
}
BENCHMARK(BM_ReadTable)->Arg(10000)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace ak
