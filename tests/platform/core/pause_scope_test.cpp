// Pause scopes: a held scope's hooks, sequences, contacts and delayed destructions stand
// still, its clock stops, and everything resumes exactly where it was when let go.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/support/test_engine.h"

namespace ak {
namespace {

using PauseScopes = test::TestEngine;

// Counts its calls and, with a sequence, the game time each wait ended at in its scope.
struct Counter : Component {
  // Each hook has its own count, so a test can tell which kind of call went on during a hold.
  int frames = 0, steps = 0, afters = 0, touches = 0;
  std::vector<double> woke;
  void OnFrame() override { ++frames; }
  void OnPhysicsStep() override { ++steps; }
  void OnAfterFrame() override { ++afters; }
  void OnContactStay(const Contact&) override { ++touches; }
  // The loop never ends by itself, and each wait starts only when the one before has ended, so the
  // list grows by one entry per period of the scope's time.
  Sequence Ticks(double every) {
    for (;;) {
      co_await WaitSeconds(every);
      woke.push_back(Engine::Current().Now());
    }
  }
};

TEST_F(PauseScopes, AHeldScopeSkipsEveryHookWhileTheRestRunsOn) {
  const PauseScope scope = engine.MakePauseScope();
  ObjectRef held = engine.CreateObject("held");
  engine.SetPauseScope(held, scope);
  Ref<Counter> in = held->AddComponent<Counter>();
  Ref<Counter> out = engine.CreateObject("free")->AddComponent<Counter>();
  Step(10);
  engine.HoldPauseScope(scope, true);
  // No frame runs between the hold and this line, so these are the counts at the moment of
  // holding.
  const int frames = in->frames, steps = in->steps, afters = in->afters;
  const int freeFrames = out->frames;
  Step(60);
  // The contacts are sent by hand, the same to both objects, so the scope is the only thing that
  // can make the results differ.
  engine.DispatchContact(held, ContactPhase::kStay, Contact{});
  engine.DispatchContact(out->Object(), ContactPhase::kStay, Contact{});
  EXPECT_EQ(in->touches, 0);
  EXPECT_EQ(out->touches, 1);
  EXPECT_EQ(in->frames, frames);
  EXPECT_EQ(in->steps, steps);
  EXPECT_EQ(in->afters, afters);
  EXPECT_EQ(out->frames, freeFrames + 60);
  EXPECT_TRUE(engine.IsHeld(*held));
  engine.HoldPauseScope(scope, false);
  Step();
  EXPECT_EQ(in->frames, frames + 1);
  // A single frame may be too short to contain a physics step, so the two counts are added: the
  // after-frame call alone is enough to raise the sum.
  EXPECT_GT(in->steps + in->afters, steps + afters);
}

TEST_F(PauseScopes, AWaitResumesWhereItStoodAndTheScopesClockStops) {
  const PauseScope scope = engine.MakePauseScope();
  ObjectRef held = engine.CreateObject("held");
  engine.SetPauseScope(held, scope);
  Ref<Counter> in = held->AddComponent<Counter>();
  Ref<Counter> out = engine.CreateObject("free")->AddComponent<Counter>();
  // The first frame is at time zero, so the waits started after it end on whole seconds.
  Step();  // t = 0
  in->StartSequence(in->Ticks(1));
  out->StartSequence(out->Ticks(1));
  StepSeconds(0.4);
  engine.HoldPauseScope(scope, true);
  const double scopeTime = engine.ScopeTime(scope);
  StepSeconds(10);
  EXPECT_TRUE(in->woke.empty()) << "no wait ends while held";
  // The free object has run 0.4 + 10 = 10.4 s, so its waits ended at 1 to 10.
  EXPECT_EQ(out->woke.size(), 10u);
  EXPECT_DOUBLE_EQ(engine.ScopeTime(scope), scopeTime);
  engine.HoldPauseScope(scope, false);
  // The 0.6 s the wait still had, and not a moment less: no burst of owed waits.
  StepSeconds(0.55);
  // The scope stands at 0.4 + 0.55 = 0.95 s, just short of the wait's end; the next 0.1 s carries
  // it past 1.
  EXPECT_TRUE(in->woke.empty());
  StepSeconds(0.1);
  ASSERT_EQ(in->woke.size(), 1u);
  EXPECT_NEAR(in->woke[0], 1.0, 1e-9) << "measured in the scope's own time";
  StepSeconds(3);
  // At about 4.05 s of scope time the waits at 1, 2, 3 and 4 have ended.
  EXPECT_EQ(in->woke.size(), 4u);
}

TEST_F(PauseScopes, ObjectsJoinTheirParentsOrTheScenesScope) {
  const PauseScope scene = engine.MakePauseScope();
  const PauseScope other = engine.MakePauseScope();
  // Made before the scene has a scope, so it is not put in that one.
  ObjectRef outside = engine.CreateObject("outside");
  engine.SetScenePauseScope(scene);
  ObjectRef root = engine.CreateObject("root");
  // The parent gets its scope only further down, after this child exists, yet the child is
  // expected to report the same one. It also shows that a parent's scope goes before the scene's.
  ObjectRef child = engine.CreateObject("child", outside);
  ObjectTemplate tmpl;
  tmpl.name = "made";
  tmpl.Child(ObjectTemplate::Named("below"));
  ObjectRef made = engine.Instantiate(tmpl, {}, 0);
  engine.SetPauseScope(outside, other);
  struct Case {
    ObjectRef object;
    PauseScope scope;
  } cases[] = {{outside, other}, {child, other}, {root, scene}, {made, scene}, {made->Child(0), scene}};
  for (const Case& c : cases) EXPECT_EQ(c.object->GetPauseScope(), c.scope) << c.object->Name();
}

TEST_F(PauseScopes, ADelayedDestructionWaitsOutTheHold) {
  const PauseScope scope = engine.MakePauseScope();
  engine.SetScenePauseScope(scope);
  ObjectRef dust = engine.CreateObject("dust");
  Step();
  engine.Destroy(dust, 0.5);
  // Half of the delay is used up before the hold. The five held seconds count for nothing, so
  // after the release 0.25 + 0.2 = 0.45 s is too early and 0.55 s is past the end.
  StepSeconds(0.25);
  engine.HoldPauseScope(scope, true);
  StepSeconds(5);
  EXPECT_TRUE(dust);
  engine.HoldPauseScope(scope, false);
  StepSeconds(0.2);
  EXPECT_TRUE(dust);
  StepSeconds(0.1);
  EXPECT_FALSE(dust);
}

TEST_F(PauseScopes, ANewSceneStartsWithNoScopeHeld) {
  engine.scenes().Register("A", {[](Engine& e) {
                             const PauseScope scope = e.MakePauseScope();
                             e.SetScenePauseScope(scope);
                             e.CreateObject("a")->AddComponent<Counter>();
                             // Held while the scene is still being built, so its counter must not
                             // see even a first frame.
                             e.HoldPauseScope(scope, true);
                           }});
  engine.scenes().Register("B", {[](Engine& e) { e.CreateObject("b")->AddComponent<Counter>(); }});
  ASSERT_TRUE(engine.scenes().LoadNow("A"));
  Step(3);
  EXPECT_EQ(engine.FindComponent<Counter>("a")->frames, 0);
  ASSERT_TRUE(engine.scenes().LoadNow("B"));
  Step(3);
  // A default scope stands for none, so the scene scope set by A must not carry over to B.
  EXPECT_EQ(engine.ScenePauseScope(), PauseScope{});
  EXPECT_FALSE(engine.IsHeld(*engine.Find("b")));
  EXPECT_EQ(engine.FindComponent<Counter>("b")->frames, 3);
}

}  // namespace
}  // namespace ak
