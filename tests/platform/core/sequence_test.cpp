// Timed sequences: first pass at once, waits, stops, and their end with the component.
#include <gtest/gtest.h>

#include "tests/support/test_engine.h"

namespace ak {
namespace {

using Sequences = test::TestEngine;

struct Host : Component {};

Sequence Steps(std::vector<std::string>* trace, double wait) {
  trace->push_back("start");
  co_await WaitSeconds(wait);
  trace->push_back("after wait");
  co_await NextFrame();
  trace->push_back("next frame");
}

TEST_F(Sequences, TheFirstPassRunsAtOnceAndAWaitOfZeroEndsOnTheNextFrame) {
  Ref<Host> host = engine.CreateObject("h")->AddComponent<Host>();
  std::vector<std::string> trace;
  Step();
  host->StartSequence(Steps(&trace, 0));
  EXPECT_EQ(trace, (std::vector<std::string>{"start"}));
  Step();
  EXPECT_EQ(trace, (std::vector<std::string>{"start", "after wait"}));
  Step();
  EXPECT_EQ(trace.back(), "next frame");
}

TEST_F(Sequences, WaitSecondsResumesOnTheFirstFrameAtOrPastItsTime) {
  // At 60 frames per second, 0.5 s after frame 1 (t = 0) is frame 31 (t = 0.5).
  Ref<Host> host = engine.CreateObject("h")->AddComponent<Host>();
  std::vector<std::string> trace;
  Step();
  host->StartSequence(Steps(&trace, 0.5));
  Step(29);
  EXPECT_EQ(trace.size(), 1u);
  Step();
  EXPECT_EQ(trace.size(), 2u);
  EXPECT_NEAR(engine.clock().Time(), 0.5, 1e-9);
}

TEST_F(Sequences, AStoppedSequenceNeverResumesAndStoppingTwiceIsHarmless) {
  Ref<Host> host = engine.CreateObject("h")->AddComponent<Host>();
  std::vector<std::string> trace;
  SequenceHandle h = host->StartSequence(Steps(&trace, 0.1));
  EXPECT_TRUE(engine.IsRunning(h));
  host->StopSequence(h);
  host->StopSequence(h);
  Step(20);
  EXPECT_EQ(trace.size(), 1u);
  EXPECT_FALSE(engine.IsRunning(h));
}

TEST_F(Sequences, ASequenceMayStopItselfFromInside) {
  struct SelfStopper : Component {
    SequenceHandle handle;
    int passes = 0;
    Sequence Run() {
      for (;;) {
        ++passes;
        if (passes == 3) StopSequence(handle);
        co_await NextFrame();
      }
    }
  };
  Ref<SelfStopper> s = engine.CreateObject("s")->AddComponent<SelfStopper>();
  s->handle = s->StartSequence(s->Run());
  Step(10);
  EXPECT_EQ(s->passes, 3);
  EXPECT_EQ(engine.SequenceCount(), 0u);
}

TEST_F(Sequences, SequencesEndWithTheirComponent) {
  ObjectRef o = engine.CreateObject("h");
  Ref<Host> host = o->AddComponent<Host>();
  std::vector<std::string> trace;
  host->StartSequence(Steps(&trace, 1));
  engine.Destroy(o);
  Step(120);
  EXPECT_EQ(trace.size(), 1u);
  EXPECT_EQ(engine.SequenceCount(), 0u);
}

TEST_F(Sequences, AnObjectThatDiedDuringAWaitIsAbsentWhenTheSequenceResumes) {
  ObjectRef target = engine.CreateObject("target");
  Ref<Host> host = engine.CreateObject("h")->AddComponent<Host>();
  bool sawAbsent = false;
  auto watch = [](ObjectRef t, bool* out) -> Sequence {
    co_await WaitSeconds(0.2);
    *out = (t == nullptr) && !t && t.Get() == nullptr;
  };
  host->StartSequence(watch(target, &sawAbsent));
  engine.Destroy(target);
  Step(30);
  EXPECT_TRUE(sawAbsent);
}

TEST_F(Sequences, AnErrorInsideASequenceIsLoggedAndEndsOnlyThatSequence) {
  Ref<Host> host = engine.CreateObject("h")->AddComponent<Host>();
  auto faulty = []() -> Sequence {
    co_await NextFrame();
    ObjectRef gone;
    gone->SetName("boom");
  };
  std::vector<std::string> trace;
  host->StartSequence(faulty());
  host->StartSequence(Steps(&trace, 0));
  Step(3);
  ASSERT_EQ(Errors().size(), 1u);
  EXPECT_NE(Errors()[0].find("Sequence on Host ended"), std::string::npos);
  EXPECT_EQ(trace.back(), "next frame");
}

TEST_F(Sequences, AwaitingAnAsyncOperationResumesOnAFrameAfterItIsDone) {
  Ref<Host> host = engine.CreateObject("h")->AddComponent<Host>();
  Async<std::string> op;
  std::string got;
  auto waiter = [](Async<std::string> o, std::string* out) -> Sequence { *out = co_await o; };
  host->StartSequence(waiter(op, &got));
  Step(3);
  EXPECT_TRUE(got.empty());
  op.Complete("answer");
  EXPECT_TRUE(got.empty()) << "resumes in the engine's sequence pass, not inside Complete";
  Step();
  EXPECT_EQ(got, "answer");
}

}  // namespace
}  // namespace ak
