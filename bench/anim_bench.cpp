// Cost of a frame of animated figures: sprite models driven by animation controllers (with
// their colliders and the physics step, as on the stage), and skeletal figures.
#include <benchmark/benchmark.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "platform/anim/animator.h"
#include "platform/anim/skeleton.h"
#include "platform/core/engine.h"
#include "platform/physics/box_collider.h"
#include "platform/physics/physics_system.h"
#include "platform/render/sprite_renderer.h"

namespace ak {
namespace {

// Any state goes to Hit on isDamage, the trigger Walker sets on contact; the way back to Walk
// names no trigger.
constexpr const char* kController = R"({
  "default": "Walk",
  "states": [
    {"name": "Walk", "clip": "Objects/Bench/Walk"},
    {"name": "Hit", "clip": "Objects/Bench/Hit", "loop": false}
  ],
  "transitions": [
    {"from": "*", "to": "Hit", "trigger": "isDamage"},
    {"from": "Hit", "to": "Walk"}
  ]
})";

// The y and rotation tracks start and end on equal values, so the loop closes without a jump. Two
// footsteps per 0.8 s make 2 in 48 frames at 60 frames a second, about 83 per frame for 2000
// figures that are never hit.
constexpr const char* kWalk = R"({
  "duration": 0.8,
  "tracks": [
    {"target": "Body", "property": "y", "keys": [[0, 0], [0.2, 0.1], [0.4, 0], [0.6, 0.1], [0.8, 0]]},
    {"target": "Body", "property": "rotation", "keys": [[0, -5], [0.4, 5], [0.8, -5]]},
    {"target": "Body", "property": "sprite", "keys": [[0, "Objects/Bench/Step_0"], [0.4, "Objects/Bench/Step_1"]]}
  ],
  "events": [{"time": 0.2, "name": "Footstep", "int": 1}, {"time": 0.6, "name": "Footstep", "int": 1}]
})";

constexpr const char* kHit = R"({
  "duration": 0.3,
  "tracks": [{"target": "Body", "property": "scaleX", "interpolation": "stepped", "keys": [[0, 0.8], [0.15, 1]]}]
})";

// Seven bones carry six slots, since root has none; the skeletal benchmark's count of parts relies
// on the six. Each parent is listed before its children.
constexpr const char* kRig = R"({
  "bones": [
    {"name": "root"}, {"name": "body", "parent": "root", "y": 1},
    {"name": "head", "parent": "body", "y": 0.8}, {"name": "armL", "parent": "body", "x": -0.3, "y": 0.5},
    {"name": "armR", "parent": "body", "x": 0.3, "y": 0.5}, {"name": "legL", "parent": "root", "x": -0.2},
    {"name": "legR", "parent": "root", "x": 0.2}
  ],
  "slots": [
    {"name": "legL", "bone": "legL", "sprite": "Objects/Bench/Step_0", "order": 0, "size": [0.2, 1]},
    {"name": "legR", "bone": "legR", "sprite": "Objects/Bench/Step_0", "order": 0, "size": [0.2, 1]},
    {"name": "body", "bone": "body", "sprite": "Objects/Bench/Step_0", "order": 1, "size": [0.7, 1]},
    {"name": "head", "bone": "head", "sprite": "Objects/Bench/Step_0", "order": 2, "size": [0.5, 0.5]},
    {"name": "armL", "bone": "armL", "sprite": "Objects/Bench/Step_0", "order": 3, "size": [0.15, 0.7]},
    {"name": "armR", "bone": "armR", "sprite": "Objects/Bench/Step_0", "order": 3, "size": [0.15, 0.7]}
  ],
  "animations": {"walk": {"duration": 0.8, "tracks": [
    {"target": "armL", "property": "rotation", "keys": [[0, -30], [0.4, 30], [0.8, -30]]},
    {"target": "armR", "property": "rotation", "keys": [[0, 30], [0.4, -30], [0.8, 30]]},
    {"target": "legL", "property": "rotation", "keys": [[0, 20], [0.4, -20], [0.8, 20]]},
    {"target": "legR", "property": "rotation", "keys": [[0, -20], [0.4, 20], [0.8, -20]]},
    {"target": "body", "property": "y", "keys": [[0, 0], [0.2, 0.05], [0.4, 0], [0.6, 0.05], [0.8, 0]]},
    {"target": "head", "property": "visible", "keys": [[0, true]]}
  ], "events": [{"time": 0.2, "name": "Footstep", "int": 1}, {"time": 0.6, "name": "Footstep", "int": 1}]}}
})";

// The content above, in a folder that lives as long as the benchmark.
class Content {
 public:
  // The process id keeps two runs at once out of each other's folder.
  Content() {
    dir_ = std::filesystem::temp_directory_path() / ("ak_anim_bench_" + std::to_string(::getpid()));
    Write("Objects/Bench/Controller", kController);
    Write("Objects/Bench/Walk", kWalk);
    Write("Objects/Bench/Hit", kHit);
    Write("Objects/Bench/Figure", kRig);
  }
  ~Content() {
    // With an error code a failed removal does not throw, which would end the program from a
    // destructor.
    std::error_code ec;
    std::filesystem::remove_all(dir_, ec);
  }
  const std::filesystem::path& Dir() const { return dir_; }

 private:
  void Write(const std::string& path, const char* text) {
    std::filesystem::path file = dir_ / (path + ".json");
    std::filesystem::create_directories(file.parent_path());
    // The temporary stream closes at the end of the statement, so the text is flushed before an
    // engine looks for it.
    std::ofstream(file) << text;
  }
  std::filesystem::path dir_;
};

// Walks to and fro by code, as figures do, and hears its footsteps.
class Walker : public Component {
 public:
  // Distance per physics step, not per second.
  float speed = 0.02f;
  int steps = 0;
  int hits = 0;

 protected:
  void OnCreate() override {
    Receive("Footstep", [this](int) { ++steps; });
  }
  void OnPhysicsStep() override {
    Vec3 p = object().LocalPosition();
    // The limits take in the whole starting grid, whose columns run from -40 to 49 * 1.6 - 40 =
    // 38.4.
    if (p.x > 40 || p.x < -40) speed = -speed;
    object().SetLocalPosition({p.x + speed, p.y, p.z});
  }
  void OnContactBegin(const Contact&) override {
    ++hits;
    // The trigger name must match the one in kController; a figure without an Animator only counts
    // the hit.
    if (auto a = object().GetComponent<anim::Animator>()) a->SetTrigger("isDamage");
  }
};

// What the figures did, per frame, so a run that animates nothing shows it.
void Report(benchmark::State& state, Engine& engine) {
  double steps = 0, hits = 0;
  for (const Ref<Walker>& w : engine.FindComponents<Walker>()) {
    steps += w->steps;
    hits += w->hits;
  }
  // Steps, hits and frames all include the warm-up frames, so the ratios agree.
  double frames = static_cast<double>(engine.clock().Frame());
  state.counters["footsteps_per_frame"] = steps / frames;
  state.counters["hits_per_frame"] = hits / frames;
}

void Prepare(Engine& engine, const Content& content) {
  engine.log().SetStderr(false);
  // Each frame advances time by the same 1/60 s however long it took to compute, so a slow machine
  // animates the same motion as a fast one.
  engine.clock().UseFixedFrameTime(1.0 / 60.0);
  engine.resources().SetRoot(content.Dir());
}

// range(0): figures; range(1): with colliders and the physics step.
void BM_AnimatedSpritesFrame(benchmark::State& state) {
  // Declared before the engine, so the folder is removed only after the engine is gone.
  Content content;
  Engine engine;
  Prepare(engine, content);
  const int n = static_cast<int>(state.range(0));
  // The flag adds both the system here and the colliders below, so the two runs differ by the
  // whole cost of collisions.
  if (state.range(1)) engine.AddSystem<PhysicsSystem>(engine);
  for (int i = 0; i < n; ++i) {
    ObjectRef o = engine.CreateObject("Figure");
    // Rows of figures a little more than a figure apart, so neighbours touch now and then.
    o->SetLocalPosition({static_cast<float>(i % 50) * 1.6f - 40, static_cast<float>(i / 50) * 1.5f, 0});
    engine.BeginCreation();
    auto walker = o->AddComponent<Walker>();
    // Odd figures start to the right and even ones to the left, so an odd figure and its
    // right-hand neighbour close by 0.04 a step.
    walker->speed = (i % 2 ? 0.02f : -0.02f);
    // The name must stay Body, the target of the tracks in both clips.
    ObjectRef body = engine.CreateObject("Body", o);
    body->AddComponent<SpriteRenderer>("Objects/Bench/Step_0");
    o->AddComponent<anim::Animator>()->controllerPath = "Objects/Bench/Controller";
    if (state.range(1)) o->AddComponent<BoxCollider>();
    engine.EndCreation();
  }
  // Ten frames outside the timed loop keep first-frame work out of the result.
  for (int i = 0; i < 10; ++i) engine.RunFrame();
  for (auto _ : state) engine.RunFrame();
  // Counts figures, so the rate reads as figures per second rather than frames.
  state.SetItemsProcessed(state.iterations() * n);
  Report(state, engine);
}
BENCHMARK(BM_AnimatedSpritesFrame)
    ->ArgsProduct({{2000}, {0, 1}})
    ->ArgNames({"figures", "physics"})
    ->Unit(benchmark::kMillisecond);

void BM_SkeletalFiguresFrame(benchmark::State& state) {
  Content content;
  Engine engine;
  Prepare(engine, content);
  const int n = static_cast<int>(state.range(0));
  for (int i = 0; i < n; ++i) {
    ObjectRef o = engine.CreateObject("Figure");
    // Figure 53 stands in column 3 of row 1, at x = 3 * 1.6 - 40 = -35.2 and y = 2.5.
    o->SetLocalPosition({static_cast<float>(i % 50) * 1.6f - 40, static_cast<float>(i / 50) * 2.5f, 0});
    engine.BeginCreation();
    o->AddComponent<Walker>();
    auto s = o->AddComponent<anim::Skeleton>();
    s->rigPath = "Objects/Bench/Figure";
    // Must name an entry under "animations" in kRig.
    s->startAnimation = "walk";
    engine.EndCreation();
  }
  for (int i = 0; i < 10; ++i) engine.RunFrame();
  for (auto _ : state) engine.RunFrame();
  state.SetItemsProcessed(state.iterations() * n);
  state.counters["parts"] = static_cast<double>(n * 6);
  Report(state, engine);
}
// 333 figures of six slots make 1998 parts, close to the 2000 sprites of the other benchmark, so
// the two times can be set side by side.
BENCHMARK(BM_SkeletalFiguresFrame)->Arg(333)->ArgName("figures")->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace ak
