// How long the build spends making each clip from its recipe (reading and rendering; the
// file write is left out).
#include <benchmark/benchmark.h>

#include <filesystem>
#include <fstream>
#include <iterator>

#include "tools/synth/recipe.h"
#include "tools/synth/render.h"

namespace {

// The recipe is read into memory once, before the timed loop, so each iteration covers only
// parsing and rendering.
void MakeClip(benchmark::State& state, const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  for (auto _ : state) {
    auto parsed = synth::ParseRecipe(text, file.string());
    if (!parsed) {
      // SkipWithError does not leave the loop by itself; the break keeps a failed parse from
      // reaching Render, which needs the parsed recipe.
      state.SkipWithError(parsed.error().message.c_str());
      break;
    }
    auto samples = synth::Render(*parsed);
    benchmark::DoNotOptimize(samples.data());
  }
}

}  // namespace

int main(int argc, char** argv) {
  for (const auto& entry : std::filesystem::directory_iterator(AK_AUDIO_RECIPES)) {
    if (entry.path().extension() != ".synth") continue;
    // Registering has to come before RunSpecifiedBenchmarks, which runs what is registered by
    // then.
    benchmark::RegisterBenchmark(entry.path().stem().string().c_str(), MakeClip, entry.path())
        ->Unit(benchmark::kMillisecond);
  }
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
