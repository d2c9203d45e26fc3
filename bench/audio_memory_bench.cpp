// Resident memory of one-minute clips loaded at once: opened as music streams, and decoded
// as effects. Not a speed figure: each case runs once and reports megabytes.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "platform/audio/audio_system.h"
#include "platform/core/engine.h"
#include "tests/platform/audio/wav_writer.h"

namespace {

// The second number in statm is the resident set in pages, so it is scaled by the page size:
// 25,600 pages of 4,096 bytes come out as 100 MB. If the file cannot be read, both numbers stay 0
// and so does the result.
double ResidentMegabytes() {
  std::ifstream statm("/proc/self/statm");
  long pages = 0, resident = 0;
  statm >> pages >> resident;
  return static_cast<double>(resident) * static_cast<double>(sysconf(_SC_PAGESIZE)) / (1024.0 * 1024.0);
}

// One-minute stereo clips at 44.1 kHz, as the synthesiser writes them; made once per run.
const std::filesystem::path& Clips(int count) {
  // The process id keeps runs going on side by side apart. main builds the same path again to
  // delete it, so the two expressions must change together.
  static std::filesystem::path root =
      std::filesystem::temp_directory_path() / ("ak_audio_bench_" + std::to_string(::getpid()));
  // Kept between calls, so a case for 5 clips after one for 1 writes just Track1 to Track4.
  static int made = 0;
  for (; made < count; ++made) {
    ak::test::WriteWav(root / ("Audio/Track" + std::to_string(made) + ".wav"), 60.0, 44100, 2);
  }
  return root;
}

void BM_OneMinuteClipsResident(benchmark::State& state) {
  const int count = static_cast<int>(state.range(0));
  const bool asMusic = state.range(1) != 0;
  setenv("SDL_AUDIODRIVER", "dummy", 1);
  const auto& root = Clips(count);
  for (auto _ : state) {
    ak::Engine engine;
    engine.log().SetStderr(false);
    engine.resources().SetRoot(root);
    auto& audio = engine.AddSystem<ak::AudioSystem>(engine, true);
    // Taken once the audio system is up, so its own set-up stays out of the difference.
    double before = ResidentMegabytes();
    for (int i = 0; i < count; ++i) {
      if (!audio.Preload("Audio/Track" + std::to_string(i), asMusic))
        state.SkipWithError("a clip did not load");
    }
    double after = ResidentMegabytes();
    state.counters["process_MB"] = after;
    state.counters["clips_MB"] = after - before;
    state.counters["MB_per_clip"] = (after - before) / count;
  }
}

BENCHMARK(BM_OneMinuteClipsResident)
    ->ArgNames({"clips", "music"})
    ->ArgsProduct({{1, 5, 10, 20}, {1, 0}})
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);

}  // namespace

// Written out in place of the library's main macro so that the clips can be deleted after the last
// case.
int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  std::error_code ec;
  std::filesystem::remove_all(
      std::filesystem::temp_directory_path() / ("ak_audio_bench_" + std::to_string(::getpid())), ec);
  return 0;
}
