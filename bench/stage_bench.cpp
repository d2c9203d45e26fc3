// Cost of a frame of the last phase with a thousand live enemies on the field (walking,
// some touching the character, their bars and figures), stage update plus physics, and
// the memory of ten minutes of it with enemies made and removed all along.
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <fstream>
#include <vector>

#include "bench/crazy_field.h"
#include "platform/audio/audio_system.h"
#include "platform/core/engine.h"
#include "platform/physics/physics_system.h"
#include "scenes/scenes.h"
#include "scenes/stage_actors.h"
#include "stage/enemy_controller.h"
#include "stage/player_controller.h"
#include "stage/stage_controller.h"

namespace ak {
namespace {

constexpr int kEnemies = 1000;

double ResidentMegabytes() {
  long pages = 0, resident = 0;
  std::ifstream("/proc/self/statm") >> pages >> resident;
  return static_cast<double>(resident) * static_cast<double>(sysconf(_SC_PAGESIZE)) / (1024.0 * 1024.0);
}

class CrazyField {
 public:
  CrazyField() {
    engine.log().SetStderr(false);
    engine.clock().UseFixedFrameTime(1.0 / 60.0);
    engine.resources().SetRoot(AK_BENCH_ASSETS);
    engine.AddSystem<PhysicsSystem>(engine);
    engine.AddSystem<AudioSystem>(engine, true);
    RegisterScenes(engine);
    (void)engine.scenes().LoadNow("Stage");
    for (int i = 0; i < 4; ++i) engine.RunFrame();
    stage = StageController::Instance();
    // Straight to the last phase: three ages of waves have passed.
    stage->stageData.sLevel = 3 * stage->stageData.sWaveCount + 2;
    stage->SetNextAge();
    while (stage->stageState != StageState::Playing) engine.RunFrame();
    // The character outlives the run, so enemies keep touching and hitting it.
    PlayerController::Instance()->charData.cHealth = 1e30f;
    player = engine.Find("Player");
  }

  // Brings the field back to `count` live enemies, one in ten of them on the character.
  void TopUp(int count) { bench::TopUpEnemies(engine, *stage, *player, enemies, count); }

  Engine engine;
  Ref<StageController> stage;
  ObjectRef player;
  std::vector<ObjectRef> enemies;
};

void BM_CrazyPhaseFrame(benchmark::State& state) {
  CrazyField field;
  field.TopUp(kEnemies);
  for (int i = 0; i < 60; ++i) field.engine.RunFrame();
  for (auto _ : state) {
    state.PauseTiming();
    field.TopUp(kEnemies);
    state.ResumeTiming();
    field.engine.RunFrame();
  }
  state.counters["objects"] = static_cast<double>(field.engine.ObjectCount());
  state.counters["enemies"] = static_cast<double>(field.enemies.size());
}
BENCHMARK(BM_CrazyPhaseFrame)->Unit(benchmark::kMillisecond)->MinTime(5.0);

// Ten minutes of game time at 60 frames a second; memory is read after the first minute
// and at the end.
void BM_CrazyPhaseTenMinutesMemory(benchmark::State& state) {
  for (auto _ : state) {
    CrazyField field;
    double afterMinute = 0;
    for (int frame = 0; frame < 10 * 60 * 60; ++frame) {
      field.TopUp(kEnemies);
      field.engine.RunFrame();
      if (frame == 60 * 60) afterMinute = ResidentMegabytes();
    }
    state.counters["rss_after_1min_MB"] = afterMinute;
    state.counters["rss_after_10min_MB"] = ResidentMegabytes();
    state.counters["objects_at_end"] = static_cast<double>(field.engine.ObjectCount());
    state.counters["components_at_end"] = static_cast<double>(field.engine.ComponentCount());
    state.counters["sequences_at_end"] = static_cast<double>(field.engine.SequenceCount());
  }
}
BENCHMARK(BM_CrazyPhaseTenMinutesMemory)->Unit(benchmark::kSecond)->Iterations(1);

}  // namespace
}  // namespace ak

BENCHMARK_MAIN();
