// Replays: the size of ten minutes of play, and the processor time a headless playback takes
// per minute of play. The built-in player plays tables it cannot lose on (enemies without
// power), so one run goes on through the waves, the bosses and the ages for as long as asked,
// moving and throwing all along; a window's frame times (jittered around 60 Hz) are the
// larger case for the format.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <ctime>
#include <filesystem>
#include <map>
#include <random>

#include "program/replay_run.h"
#include "tests/autoplay/quick_tables.h"
#include "tests/replay/replay_run.h"

namespace ak {
namespace {

namespace fs = std::filesystem;

const fs::path& Tables() {
  static const fs::path dir = [] {
    fs::path d = fs::temp_directory_path() / ("ak-replay-bench-" + std::to_string(::getpid()));
    test::WriteQuickTables(d / "Data", {0, 1.5f, 40}, {0, 1, 600});
    return d;
  }();
  return dir;
}

// One recording per platform, clock and length, made once.
const replay::Replay& Recorded(bool android, bool window, int minutes) {
  static std::map<std::tuple<bool, bool, int>, replay::Replay> made;
  auto key = std::make_tuple(android, window, minutes);
  if (auto it = made.find(key); it != made.end()) return it->second;
  std::mt19937 jitter(3);
  std::normal_distribution<double> frame(166.7, 12);
  test::RunPlan plan{
      .data = Tables(), .platform = android ? "android" : "desktop", .character = 1, .seed = 9};
  plan.maxFrames = static_cast<int64_t>(minutes) * 60 * 60;
  if (window) plan.frameTime = [&] { return std::clamp(std::round(frame(jitter)), 20.0, 1000.0) * 1e-4; };
  test::RecordedRun run = test::RecordStageRun(plan);
  return made[key] = std::move(*run.replay);
}

double PlaySeconds(const replay::Replay& r) {
  double s = 0;
  for (const auto& f : r.frames) s += f.dt;
  return s;
}

// Arguments: android, window clock.
void BM_TenMinutesCompressed(benchmark::State& state) {
  const replay::Replay& r = Recorded(state.range(0), state.range(1), 10);
  size_t bytes = 0;
  for (auto _ : state) {
    bytes = replay::Write(r).size();
    benchmark::DoNotOptimize(bytes);
  }
  size_t pointers = 0;
  for (const auto& f : r.frames) pointers += f.input.pointers.size();
  state.counters["KiB"] = static_cast<double>(bytes) / 1024.0;
  state.counters["play_s"] = PlaySeconds(r);
  state.counters["frames"] = static_cast<double>(r.frames.size());
  state.counters["pointer_events"] = static_cast<double>(pointers);
}
BENCHMARK(BM_TenMinutesCompressed)
    ->ArgsProduct({{0, 1}, {0, 1}})
    ->Iterations(3)
    ->Unit(benchmark::kMillisecond);

double ProcessSeconds() {
  timespec t{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

// Arguments: minutes of play, android. Reports processor seconds per minute of play.
void BM_PlaybackHeadless(benchmark::State& state) {
  const replay::Replay& r = Recorded(state.range(1), false, static_cast<int>(state.range(0)));
  double cpu = 0;
  int rounds = 0;
  for (auto _ : state) {
    const double before = ProcessSeconds();
    auto played = PlayReplayHeadless(r);
    cpu += ProcessSeconds() - before;
    ++rounds;
    if (!played) state.SkipWithError(played.error().message.c_str());
  }
  state.counters["play_s"] = PlaySeconds(r);
  state.counters["cpu_s_per_play_minute"] = cpu / rounds / (PlaySeconds(r) / 60);
  state.counters["cpu_per_play_time"] = cpu / rounds / PlaySeconds(r);
}
BENCHMARK(BM_PlaybackHeadless)
    ->ArgsProduct({{1, 5, 10}, {0, 1}})
    ->Iterations(1)
    ->Repetitions(3)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

}  // namespace
}  // namespace ak

BENCHMARK_MAIN();
