// Sprite drawing on the software renderer, and the memory textures take.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "platform/core/engine.h"
#include "platform/render/camera.h"
#include "platform/render/render_system.h"
#include "platform/render/rotation_cache.h"
#include "platform/render/sprite_renderer.h"

namespace {

namespace fs = std::filesystem;

// Built with snprintf: GCC 12 misreads short string concatenations under -O3 (-Wrestrict).
std::string Numbered(const char* prefix, int i) {
  // Longer names would be cut at 63 characters; those built here, such as "Objects/t299", fit
  // easily.
  char buf[64];
  std::snprintf(buf, sizeof buf, "%s%d", prefix, i);
  return buf;
}

// Owns a temporary folder of pictures for as long as it lives. The benches declare it before their
// engine, so the engine is destroyed first and the files outlast it.
class Assets {
 public:
  Assets() : root_(fs::temp_directory_path() / Numbered("ak_render_bench_", static_cast<int>(::getpid()))) {
    fs::create_directories(root_ / "Objects");
  }
  ~Assets() {
    // With an error code, remove_all reports a failed deletion instead of throwing out of a
    // destructor.
    std::error_code ec;
    fs::remove_all(root_, ec);
  }
  void Svg(const std::string& name, const std::string& fill) {
    // The stream is a temporary, closed at the end of this statement, so the file is complete when
    // the method returns.
    std::ofstream(root_ / "Objects" / (name + ".svg"))
        << "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"64\" height=\"64\" viewBox=\"0 0 64 64\">"
           "<circle cx=\"32\" cy=\"32\" r=\"30\" fill=\""
        << fill << "\"/><rect x=\"16\" y=\"16\" width=\"32\" height=\"20\" fill=\"#222\"/></svg>";
  }
  const fs::path& Root() const { return root_; }

 private:
  fs::path root_;
};

// Falls back to 0 when statm cannot be opened or does not give two numbers.
size_t ResidentBytes() {
  long pages = 0, resident = 0;
  if (FILE* f = std::fopen("/proc/self/statm", "r")) {
    if (std::fscanf(f, "%ld %ld", &pages, &resident) != 2) resident = 0;
    std::fclose(f);
  }
  return static_cast<size_t>(resident) * static_cast<size_t>(sysconf(_SC_PAGESIZE));
}

// 2,000 sprites of about 40 x 40 pixels spread over a 1280x720 view, four textures:
// axis-aligned (0), turned (1), turning a little every frame as animated parts do (2), or
// turned with every turned copy made anew each frame, as on a scene's first frame (3).
void BM_Draw2000Sprites(benchmark::State& state) {
  // True for cases 1, 2 and 3 alike; the next two flags tell the moving and the cold case apart.
  const bool rotated = state.range(0) != 0;
  const bool turning = state.range(0) == 2;
  const bool cold = state.range(0) == 3;
  Assets assets;
  const char* fills[] = {"#d33", "#3d3", "#33d", "#dd3"};
  for (int i = 0; i < 4; ++i) assets.Svg(Numbered("s", i), fills[i]);
  ak::Engine engine;
  engine.log().SetStderr(false);
  engine.resources().SetRoot(assets.Root());
  ak::ObjectRef cam = engine.CreateObject(ak::Camera::kMainName);
  cam->AddComponent<ak::Camera>();
  ak::RenderOptions o;
  o.headless = true;
  o.width = 1280;
  o.height = 720;
  auto& render = engine.AddSystem<ak::RenderSystem>(engine, o);
  std::vector<ak::ObjectRef> sprites;
  for (int i = 0; i < 2000; ++i) {
    ak::ObjectRef s = engine.CreateObject("sprite");
    sprites.push_back(s);
    float x = engine.random().Range(-9.f, 9.f);
    float y = engine.random().Range(-5.f, 5.f);
    s->SetPosition({x, y, static_cast<float>(i % 7)});
    // 13 shares no factor with 360, so the sprites cover every whole degree: sprite 30 gets 390 %
    // 360 = 30.
    if (rotated) s->SetLocalRotation(static_cast<float>(i * 13 % 360));
    s->AddComponent<ak::SpriteRenderer>(Numbered("Objects/s", i % 4), ak::Vec2{0.6f, 0.6f});
  }
  float turn = 0;
  auto turnAll = [&] {
    // Each angle is worked out from the sprite's number plus the shared turn, so the sprites keep
    // their spread as they move.
    turn += 1.7f;
    for (size_t i = 0; i < sprites.size(); ++i)
      sprites[i]->SetLocalRotation(static_cast<float>(i * 13 % 360) + turn);
  };
  // Steady state first: textures rasterised, and the turned copies made (a few a frame) for
  // every angle, a full turn of them when turning.
  for (int frame = 0; frame < (turning ? 220 : 16); ++frame) {
    if (turning) turnAll();
    render.DrawFrame();
  }
  for (auto _ : state) {
    if (turning) turnAll();
    if (cold) {
      // Emptying the cache is preparation, so the clock is stopped for it and the draw alone pays
      // for making the copies again.
      state.PauseTiming();
      ak::RotationCache& turned = *render.GetPainter()->Rotations();
      // The zero limit is there to drop the copies held, and the default is put back at once so
      // that the coming draw can keep its own.
      turned.SetMaxBytes(0);
      turned.SetMaxBytes(ak::RotationCache::kDefaultMaxBytes);
      state.ResumeTiming();
    }
    render.DrawFrame();
    benchmark::ClobberMemory();
  }
  state.counters["sprites"] = 2000;
  state.counters["textures"] = static_cast<double>(render.Textures()->Count());
  if (const ak::RotationCache* turned = render.GetPainter()->Rotations()) {
    state.counters["turned_copies"] = static_cast<double>(turned->Count());
    state.counters["turned_MB"] = static_cast<double>(turned->Bytes()) / (1 << 20);
  }
}
BENCHMARK(BM_Draw2000Sprites)->Arg(0)->Arg(1)->Arg(2)->Arg(3)->Unit(benchmark::kMillisecond);

// 300 different 512x512 textures held at once.
void BM_Resident300Textures(benchmark::State& state) {
  Assets assets;
  // The numbers run from 100 to 399, so each fill is a valid three-digit colour and each file
  // differs.
  for (int i = 0; i < 300; ++i) assets.Svg(Numbered("t", i), Numbered("#", 100 + i % 900));
  for (auto _ : state) {
    state.PauseTiming();
    ak::Engine engine;
    engine.log().SetStderr(false);
    engine.resources().SetRoot(assets.Root());
    ak::RenderOptions o;
    o.headless = true;
    auto& render = engine.AddSystem<ak::RenderSystem>(engine, o);
    // Read after the render system is added, so grown_MB covers the textures and not the set-up.
    size_t before = ResidentBytes();
    state.ResumeTiming();
    // The pictures are 64 x 64 by their own size but are asked for at 512 x 512. At four bytes a
    // pixel that is 1 MB each, about 300 MB in all.
    for (int i = 0; i < 300; ++i) render.Textures()->Get(Numbered("Objects/t", i), 512, 512);
    state.PauseTiming();
    size_t after = ResidentBytes();
    state.counters["resident_MB"] = static_cast<double>(after) / (1 << 20);
    state.counters["grown_MB"] = static_cast<double>(after - before) / (1 << 20);
    // This is the cache's own count of its bytes; what grown_MB shows beyond it is memory taken by
    // other things during the loads.
    state.counters["pixels_MB"] = static_cast<double>(render.Textures()->Bytes()) / (1 << 20);
    // The library stops the timer itself when the loop ends, so it has to be running again by
    // then.
    state.ResumeTiming();
  }
}
BENCHMARK(BM_Resident300Textures)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace
