// Frame times of the game windowed on SDL's software renderer, in the last phase with a
// field of live enemies (300 unless told otherwise): the game's own set-up (settings,
// systems, scenes), frames paced at 60 Hz by the clock as the game's run loop paces them,
// and the work of each frame timed: input, update, physics, drawing and present. Before the
// field, the worst frames of the stage's start after the title (loaded over frames, as the
// loading scene loads it) and of each change of age. The
// software renderer presents without waiting for the display, so no vsync wait is in it.
//
//   xvfb-run -s "-screen 0 1920x1080x24" frame_time_bench [frames=3600] [enemies=300] [WxH=1280x720]
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "bench/crazy_field.h"
#include "platform/core/engine.h"
#include "platform/net/http_client.h"
#include "platform/render/group_pictures.h"
#include "platform/render/render_system.h"
#include "platform/services/games_service.h"
#include "program/game_config.h"
#include "program/presentation.h"
#include "scenes/scenes.h"
#include "scenes/stage_actors.h"
#include "stage/enemy_controller.h"
#include "stage/player_controller.h"
#include "stage/stage_controller.h"

extern char** environ;

namespace ak {
namespace {

using Clock = std::chrono::steady_clock;

double Ms(Clock::duration d) {
  return std::chrono::duration<double, std::milli>(d).count();
}

// Notes when the renderer starts: added before the render system, its render hook runs
// right before the drawing.
class DrawStartMark : public EngineSystem {
 public:
  void OnRender() override { at = Clock::now(); }
  Clock::time_point at;
};

struct Percentiles {
  double p50, p90, p99, max;
};

Percentiles Of(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  auto at = [&](double q) {
    return v[std::min(v.size() - 1, static_cast<size_t>(q * static_cast<double>(v.size())))];
  };
  return {at(0.50), at(0.90), at(0.99), v.back()};
}

int Run(int frames, int enemyCount, std::pair<int, int> window) {
  // Unless told otherwise: SDL's software renderer presenting straight to the X server (by
  // default SDL would hand the finished frame to OpenGL, which a virtual display emulates on
  // the CPU), and a silent sound device (the machine may have none) that still mixes.
  setenv("SDL_RENDER_DRIVER", "software", 0);
  setenv("SDL_FRAMEBUFFER_ACCELERATION", "0", 0);
  setenv("SDL_AUDIODRIVER", "dummy", 0);

  Engine engine;
  CommandLine options;  // windowed, as a player starts it
  options.window = window;
  if (auto r = ConfigureEngine(engine, options, environ); !r) {
    std::fprintf(stderr, "frame_time_bench: %s\n", r.error().message.c_str());
    return 1;
  }
  engine.log().SetStderr(false);
  DrawStartMark& mark = engine.AddSystem<DrawStartMark>();
  InstallPresentation(engine, options);
  InstallHttpClient(engine);
  InstallGamesService(engine, GamesServiceConfigFrom(engine.settings()));
  RegisterScenes(engine);
  auto period = std::chrono::microseconds(16667);
  auto next = Clock::now();
  // One frame at the display's pace; answers how long its work took.
  double lastDraw = 0;
  auto pacedFrame = [&] {
    auto start = Clock::now();
    mark.at = start;
    engine.RunFrame();
    auto end = Clock::now();
    lastDraw = mark.at > start ? Ms(end - mark.at) : 0;
    next += period;
    std::this_thread::sleep_until(std::max(next, end));
    if (end > next) next = end;
    return Ms(end - start);
  };
  // The stage's start as the loading scene makes it: the load spread over frames, then its
  // first frames, up to the curtain fully open.
  // The title first, as in a course: the fonts and the run-long objects are up before.
  if (auto r = engine.scenes().LoadNow("Title"); !r) {
    std::fprintf(stderr, "frame_time_bench: %s\n", r.error().message.c_str());
    return 1;
  }
  for (int i = 0; i < 30; ++i) pacedFrame();
  Async<bool> loaded = engine.scenes().LoadAsync("Stage");
  double startWorst = 0, startWorstDraw = 0;
  int startFrames = 0, startOver = 0;
  for (int i = 0; i < 150; ++i, ++startFrames) {
    const double ms = pacedFrame();
    if (ms > startWorst) startWorstDraw = lastDraw;
    startWorst = std::max(startWorst, ms);
    startOver += ms > 33.3;
  }
  Ref<StageController> stage = StageController::Instance();
  if (!loaded.Done() || !stage) {
    std::fprintf(stderr, "frame_time_bench: the stage did not start\n");
    return 1;
  }
  std::printf("stage start: %d frames from the load, worst %.1f ms (%.1f drawing), %d over 33.3 ms\n",
              startFrames, startWorst, startWorstDraw, startOver);
  // Each change of age, from the clear through the curtain's close and open.
  PlayerController::Instance()->charData.cHealth = 1e30f;
  for (int age = 1; age <= 2; ++age) {
    stage->stageData.sLevel = age * stage->stageData.sWaveCount;
    stage->SetNextAge();
    double worst = 0, worstDraw = 0;
    int over = 0;
    for (int i = 0; i < 240; ++i) {
      const double ms = pacedFrame();
      if (ms > worst) worstDraw = lastDraw;
      worst = std::max(worst, ms);
      over += ms > 33.3;
    }
    std::printf("change to age %d: 240 frames, worst %.1f ms (%.1f drawing), %d over 33.3 ms\n", age, worst,
                worstDraw, over);
  }
  // Straight to the last phase, as if three ages of waves had passed.
  stage->stageData.sLevel = 3 * stage->stageData.sWaveCount + 2;
  stage->SetNextAge();
  while (stage->stageState != StageState::Playing) pacedFrame();
  PlayerController::Instance()->charData.cHealth = 1e30f;
  ObjectRef player = engine.Find("Player");
  std::printf("last phase, field of enemies:\n");

  // The field is topped up to `enemyCount` before each frame, outside the timing (the
  // phase's own spawner still adds its enemies inside it); one in ten on the character.
  std::vector<ObjectRef> enemies;
  auto topUp = [&] { bench::TopUpEnemies(engine, *stage, *player, enemies, enemyCount); };
  for (int i = 0; i < 120; ++i) {
    topUp();
    pacedFrame();
  }

  RenderSystem* render = engine.GetSystem<RenderSystem>();
  int64_t loadsBefore = render && render->Textures() ? render->Textures()->Loads() : 0;
  std::vector<double> total, update, draw;
  total.reserve(frames);
  for (int i = 0; i < frames; ++i) {
    topUp();
    auto start = Clock::now();
    engine.RunFrame();
    auto end = Clock::now();
    total.push_back(Ms(end - start));
    update.push_back(Ms(mark.at - start));
    draw.push_back(Ms(end - mark.at));
    next += period;
    std::this_thread::sleep_until(std::max(next, end));
    if (end > next) next = end;  // a late frame does not make the next ones hurry
  }

  int over = static_cast<int>(std::count_if(total.begin(), total.end(), [](double t) { return t > 16.7; }));
  std::printf("%d frames, %zu live enemies, %zu scene objects, software renderer, 60 Hz pacing\n", frames,
              enemies.size(), engine.ObjectCount());
  std::printf("%-26s %8s %8s %8s %8s\n", "ms per frame", "p50", "p90", "p99", "max");
  for (auto [name, v] : {std::pair{"whole frame", &total}, std::pair{"  input, update, physics", &update},
                         std::pair{"  drawing and present", &draw}}) {
    Percentiles p = Of(*v);
    std::printf("%-26s %8.2f %8.2f %8.2f %8.2f\n", name, p.p50, p.p90, p.p99, p.max);
  }
  std::printf("frames over 16.7 ms: %d\n", over);
  if (TextureCache* textures = render ? render->Textures() : nullptr) {
    std::printf("images decoded or rasterised while timed: %lld\n",
                static_cast<long long>(textures->Loads() - loadsBefore));
  }
  if (GroupPictures* pictures = render ? render->Pictures() : nullptr) {
    std::printf("figure pictures: %zu held, %.1f MB, %lld made in all\n", pictures->Count(),
                static_cast<double>(pictures->Bytes()) / (1 << 20), static_cast<long long>(pictures->Made()));
  }
  return 0;
}

}  // namespace
}  // namespace ak

int main(int argc, char** argv) {
  int frames = argc > 1 ? std::atoi(argv[1]) : 3600;
  int enemies = argc > 2 ? std::atoi(argv[2]) : 300;
  int width = 1280, height = 720;
  if (argc > 3 && std::sscanf(argv[3], "%dx%d", &width, &height) != 2) width = 0;
  if (frames <= 0 || enemies < 0 || width < 16 || height < 16) {
    std::fprintf(stderr, "usage: frame_time_bench [frames > 0] [enemies >= 0] [WxH]\n");
    return 2;
  }
  return ak::Run(frames, enemies, {width, height});
}
