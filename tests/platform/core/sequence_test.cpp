// Timed sequences: first pass at once, waits, stops, and their end with the component.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <numeric>

#include "tests/support/test_engine.h"

namespace ak {
namespace {

using Sequences = test::TestEngine;

struct Host : Component {};

// The length of the trace tells how far the sequence has come: 1 while it waits, 2 after the wait,
// 3 after one more frame. The trace is passed by pointer and written on later frames, so it must
// outlive the sequence.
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
  // StartSequence runs the body up to its first co_await before it returns, so "start" is in the
  // trace without a further Step.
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
  // 29 more steps reach frame 30 at t = 29/60, about 0.483, which is still too early. The single
  // Step after the check reaches frame 31.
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
  // 20 frames are about 0.33 s, well past the 0.1 s wait, so a sequence that was still alive would
  // have added its second entry.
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
        // The body is running when it asks to be stopped, so its frame has to last until the next
        // co_await, from which it never returns. Pass 1 happens inside StartSequence, before the
        // handle is assigned, so the stop has to come on a later pass.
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
  // The sequence is still in its 1 s wait when its object is destroyed. The 120 frames that follow
  // cover 2 s, so a survivor would have resumed and lengthened the trace.
  engine.Destroy(o);
  Step(120);
  EXPECT_EQ(trace.size(), 1u);
  EXPECT_EQ(engine.SequenceCount(), 0u);
}

// Lives in a sequence's frame, so its destructor runs when the sequence ends, as a scope
// guard of game code would: it notes the end and may stop or start other sequences.
struct OnEnd {
  // This must hold a callable: an empty std::function throws when called, and an exception leaving
  // a destructor terminates the program.
  std::function<void()> run;
  ~OnEnd() { run(); }
};

// Several sequences on one component that touch it on every pass: one left running past the
// component's end resumes inside freed memory, which the sanitizers report.
struct Crowd : Component {
  int passes = 0;
  Sequence Run(std::function<void()> onEnd) {
    // The guard is made in the first pass, which runs inside StartSequence, so it exists from then
    // on. The loop has no exit of its own, so the guard's destructor runs when the suspended frame
    // is destroyed from outside.
    OnEnd guard{std::move(onEnd)};
    for (;;) {
      co_await WaitSeconds(0.05);
      ++passes;
    }
  }
};

// What each of the crowd's sequences does while it ends.
enum class Ending { kNothing, kStopsTheNext, kStopsItselfAndTheNext, kStartsAnother, kStopsAll };

// Starts one endless sequence per entry of endings and records the index of each as it ends. With
// byEngineEnd set it returns while they are all still waiting, and the engine's destructor has to
// end them. The callbacks then write to ended and startedLate, so both must outlive the engine.
void RunCrowd(Engine& engine, const std::vector<Ending>& endings, bool byEngineEnd, std::vector<int>& ended,
              int& startedLate) {
  ObjectRef o = engine.CreateObject("crowd");
  Ref<Crowd> crowd = o->AddComponent<Crowd>();
  // The handles are shared with the callbacks because these may run after this function has
  // returned. The list is also still growing while the sequences are being started, so a copy
  // taken at capture would be incomplete.
  auto handles = std::make_shared<std::vector<SequenceHandle>>();
  for (size_t i = 0; i < endings.size(); ++i) {
    auto onEnd = [&engine, &ended, &startedLate, handles, crowd, i, e = endings[i]] {
      ended.push_back(static_cast<int>(i));
      auto stop = [&](size_t k) {
        // The last sequence has no next one, so its i + 1 falls outside the list and is ignored.
        // The handle may also belong to a sequence that has ended or is just ending.
        if (k < handles->size()) engine.StopSequence((*handles)[k]);
      };
      switch (e) {
        case Ending::kNothing:
          break;
        case Ending::kStopsTheNext:
          stop(i + 1);
          break;
        case Ending::kStopsItselfAndTheNext:
          stop(i);
          stop(i + 1);
          break;
        case Ending::kStartsAnother:
          // The component may already be gone when the callback runs, in which case there is
          // nothing to start a sequence on.
          if (Crowd* c = crowd.Get()) {
            // The counter is a parameter and not a capture: parameters are copied into the
            // coroutine's frame, while captures would die with this temporary lambda. The
            // increment stands before the first co_await, so a sequence that got as far as its
            // first pass would be counted.
            c->StartSequence([](int* late) -> Sequence {
              ++*late;
              co_await NextFrame();
            }(&startedLate));
          }
          break;
        case Ending::kStopsAll:
          for (size_t k = 0; k < handles->size(); ++k) stop(k);
          break;
      }
    };
    handles->push_back(crowd->StartSequence(crowd->Run(onEnd)));
  }
  // 12 frames at 1/60 s span about 0.2 s, enough for the 0.05 s wait to end several times. This
  // shows that the sequences were really running, and that none had ended, before the teardown
  // under test begins.
  for (int f = 0; f < 12; ++f) engine.RunFrame();
  ASSERT_GT(crowd->passes, 0);
  ASSERT_TRUE(ended.empty());
  if (!byEngineEnd) {
    engine.Destroy(o);
    // Half a second of further frames gives a sequence left behind many chances to resume on the
    // dead component.
    for (int f = 0; f < 30; ++f) engine.RunFrame();
    EXPECT_EQ(engine.SequenceCount(), 0u);
  }
}

void QuietEngine(Engine& engine) {
  engine.log().SetStderr(false);
  engine.log().SetCapture(true);
  engine.clock().UseFixedFrameTime(1.0 / 60.0);
}

class SequenceEnds : public ::testing::TestWithParam<std::vector<Ending>> {};

TEST_P(SequenceEnds, EverySequenceOfADestroyedComponentEndsExactlyOnce) {
  Engine engine;
  QuietEngine(engine);
  std::vector<int> ended;
  int startedLate = 0;
  RunCrowd(engine, GetParam(), false, ended, startedLate);
  // The order of ending depends on which sequence stops which, so it is sorted away. Comparing
  // with 0, 1, 2 and so on then catches both an index that is missing and one recorded twice.
  std::sort(ended.begin(), ended.end());
  std::vector<int> all(GetParam().size());
  std::iota(all.begin(), all.end(), 0);
  EXPECT_EQ(ended, all);
  EXPECT_EQ(startedLate, 0) << "a dying component starts nothing";
}

TEST_P(SequenceEnds, EverySequenceEndsExactlyOnceWhenTheEngineGoes) {
  std::vector<int> ended;
  int startedLate = 0;
  {
    // The inner block destroys the engine before the checks. The results are declared outside it
    // because the callbacks fill them during that destruction.
    Engine engine;
    QuietEngine(engine);
    RunCrowd(engine, GetParam(), true, ended, startedLate);
  }
  std::sort(ended.begin(), ended.end());
  std::vector<int> all(GetParam().size());
  std::iota(all.begin(), all.end(), 0);
  EXPECT_EQ(ended, all);
  EXPECT_EQ(startedLate, 0) << "an engine that is going starts nothing";
}

using E = Ending;
// The mixes make ends overlap. In the third, sequence 0 asks to stop 1 while ending, 1 asks to
// stop 2, and 3 asks for a neighbour that does not exist. In the last, each one asks to stop the
// whole crowd, itself included.
INSTANTIATE_TEST_SUITE_P(
    Crowds, SequenceEnds,
    ::testing::Values(std::vector<E>{E::kNothing, E::kNothing, E::kNothing},
                      std::vector<E>{E::kNothing, E::kNothing, E::kNothing, E::kNothing, E::kNothing},
                      std::vector<E>{E::kStopsTheNext, E::kStopsTheNext, E::kNothing, E::kStopsTheNext},
                      std::vector<E>{E::kNothing, E::kStopsItselfAndTheNext, E::kNothing, E::kNothing},
                      std::vector<E>{E::kStartsAnother, E::kNothing, E::kStopsAll, E::kNothing},
                      std::vector<E>{E::kStopsAll, E::kStopsAll, E::kStopsAll}));

TEST_F(Sequences, AnObjectThatDiedDuringAWaitIsAbsentWhenTheSequenceResumes) {
  ObjectRef target = engine.CreateObject("target");
  Ref<Host> host = engine.CreateObject("h")->AddComponent<Host>();
  bool sawAbsent = false;
  // The reference is taken by value, so the sequence's frame holds its own copy, and that copy has
  // to notice the object's death during the wait.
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
    // Using an empty reference raises the error, after the first co_await, so it arises in the
    // engine's sequence pass and not inside StartSequence. The second sequence must still reach
    // its last entry.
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
  // The operation is passed by value, yet completing op wakes the waiter, so copies of an Async
  // share one state.
  auto waiter = [](Async<std::string> o, std::string* out) -> Sequence { *out = co_await o; };
  host->StartSequence(waiter(op, &got));
  Step(3);
  EXPECT_TRUE(got.empty());
  op.Complete("answer");
  EXPECT_TRUE(got.empty()) << "resumes in the engine's sequence pass, not inside Complete";
  Step();
  EXPECT_EQ(got, "answer");
}

TEST(SequenceDrop, ADiscardedSequenceNeverRuns) {
  std::vector<std::string> trace;
  Sequence never = Steps(&trace, 0);
  // A sequence does nothing when it is created, so the trace stays empty. One that will not be
  // started has to be discarded explicitly, because debug builds abort when it is merely dropped.
  never.Discard();
  Sequence started = Steps(&trace, 0);
  Sequence moved = std::move(started);  // the moved-from one holds nothing to drop
  moved.Discard();
  EXPECT_TRUE(trace.empty());
}

#ifndef NDEBUG
TEST(SequenceDropDeathTest, ASequenceDroppedUnstartedStopsADebugBuild) {
  // In this style the death test runs in a freshly started copy of the test program instead of a
  // bare fork, which matters once other threads may exist.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  std::vector<std::string> trace;
  EXPECT_DEATH({ Sequence forgotten = Steps(&trace, 0); }, "dropped without ever being started");
  EXPECT_DEATH(
      {
        Sequence first = Steps(&trace, 0);
        first = Steps(&trace, 1);  // the first one is dropped here
        first.Discard();
      },
      "dropped without ever being started");
}
#endif

}  // namespace
}  // namespace ak
