// 2,000 box colliders moved by code every physics step, with their touches reported to
// components, against a bare Box2D world stepping the same bodies the same way.
#include <benchmark/benchmark.h>
#include <box2d/box2d.h>

#include <cmath>
#include <vector>

#include "platform/core/engine.h"
#include "platform/physics/box_collider.h"
#include "platform/physics/physics_system.h"

namespace {

constexpr int kBodies = 2000;
// 2,000 bodies in 50 columns make 40 rows.
constexpr int kColumns = 50;
constexpr float kStep = 0.02f;

// A grid with gaps of half a box; each box sways sideways so neighbours touch and part.
ak::Vec2 PlaceAt(int i, int step) {
  float x = static_cast<float>(i % kColumns) * 1.5f;
  // The integer division picks the row: body 51 stands in column 1 of row 1, at y 1.5. Rows never
  // sway in y, so unit boxes touch only along their own row.
  float y = static_cast<float>(i / kColumns) * 1.5f;
  // The phase differs by 2.5 radians from one box to the next, so their distance swings by up to
  // about 0.76, more than the gap of 0.5. With equal phases the row would move as one and no touch
  // would begin or end.
  return {x + 0.4f * std::sin(static_cast<float>(step) * 0.1f + static_cast<float>(i) * 2.5f), y};
}

class NoResponse : public b2ContactListener {
  // Box2D enables a contact again at each step, so it is switched off every time. The boxes then
  // overlap without pushing each other, while the contact still counts as touching.
  void PreSolve(b2Contact* contact, const b2Manifold*) override { contact->SetEnabled(false); }
};

void BM_BareBox2DStep(benchmark::State& state) {
  b2World world(b2Vec2(0, 0));
  NoResponse listener;
  world.SetContactListener(&listener);
  // SetTransform does not wake a body, and Box2D leaves contacts between sleeping bodies out of
  // its updates.
  world.SetAllowSleeping(false);
  world.SetContinuousPhysics(false);
  std::vector<b2Body*> bodies;
  for (int i = 0; i < kBodies; ++i) {
    b2BodyDef def;
    // Box2D makes no contacts between two kinematic bodies, so these are dynamic, with rotation
    // and gravity taken away.
    def.type = b2_dynamicBody;
    ak::Vec2 p = PlaceAt(i, 0);
    def.position.Set(p.x, p.y);
    def.fixedRotation = true;
    def.gravityScale = 0;
    b2Body* b = world.CreateBody(&def);
    b2PolygonShape box;
    // SetAsBox takes half sizes, so this is a 1 x 1 box.
    box.SetAsBox(0.5f, 0.5f);
    b->CreateFixture(&box, 1);
    bodies.push_back(b);
  }
  int step = 0;
  int64_t touches = 0;
  for (auto _ : state) {
    ++step;
    for (int i = 0; i < kBodies; ++i) {
      ak::Vec2 p = PlaceAt(i, step);
      bodies[static_cast<size_t>(i)]->SetTransform(b2Vec2(p.x, p.y), 0);
    }
    world.Step(kStep, 1, 1);
    // The list also holds pairs whose bounding boxes merely overlap, so IsTouching decides what is
    // counted.
    for (b2Contact* c = world.GetContactList(); c; c = c->GetNext()) touches += c->IsTouching();
  }
  state.counters["touches_per_step"] = static_cast<double>(touches) / static_cast<double>(step);
}

// Counts what the physics reports, as a game component would look at it.
class TouchCounter : public ak::Component {
 public:
  int64_t begins = 0, stays = 0, ends = 0;

 protected:
  void OnContactBegin(const ak::Contact& c) override { begins += !c.otherName.empty(); }
  void OnContactStay(const ak::Contact& c) override { stays += !c.points.empty(); }
  void OnContactEnd(const ak::Contact&) override { ++ends; }
};

void BM_EngineCollidersStep(benchmark::State& state) {
  ak::Engine engine;
  engine.log().SetStderr(false);
  engine.clock().UseFixedFrameTime(kStep);
  auto& physics = engine.AddSystem<ak::PhysicsSystem>(engine);
  std::vector<ak::ObjectRef> objects;
  std::vector<ak::Ref<TouchCounter>> counters;
  for (int i = 0; i < kBodies; ++i) {
    ak::ObjectRef o = engine.CreateObject("Figure");
    o->SetTag(i % 2 ? "Enemy" : "Player");
    ak::Vec2 p = PlaceAt(i, 0);
    o->SetPosition({p.x, p.y, 0});
    o->AddComponent<ak::BoxCollider>();
    counters.push_back(o->AddComponent<TouchCounter>());
    objects.push_back(o);
  }
  engine.RunFrame();  // starts the components, so they hear their touches
  int step = 0;
  for (auto _ : state) {
    ++step;
    for (int i = 0; i < kBodies; ++i) {
      ak::Vec2 p = PlaceAt(i, step);
      objects[static_cast<size_t>(i)]->SetPosition({p.x, p.y, 0});
    }
    // The physics step is called directly, not through RunFrame, which keeps the rest of the frame
    // out of the timing.
    physics.OnPhysicsStep(kStep);
  }
  int64_t begins = 0, stays = 0, ends = 0;
  for (auto& c : counters) {
    begins += c->begins;
    stays += c->stays;
    ends += c->ends;
  }
  double steps = static_cast<double>(step);
  // Both boxes of a pair carry a counter, so the sums are halved to count pairs, as the bare world
  // lists them. Ten reports over five steps make one touch per step.
  state.counters["touches_per_step"] = static_cast<double>(stays + begins) / 2 / steps;
  state.counters["begins_per_step"] = static_cast<double>(begins) / 2 / steps;
  state.counters["ends_per_step"] = static_cast<double>(ends) / 2 / steps;
}

BENCHMARK(BM_BareBox2DStep)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_EngineCollidersStep)->Unit(benchmark::kMicrosecond);

}  // namespace
