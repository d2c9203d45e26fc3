// Hook order, creation, activation and destruction of scene objects and components.
#include <gtest/gtest.h>

#include "tests/support/test_engine.h"

namespace ak {
namespace {

// Writes every hook it receives to the log as "<label>.<hook>".
class Probe : public Component {
 public:
  explicit Probe(std::string label = "p") : label_(std::move(label)) {}
  std::string label_;
  bool destroyAfterFrame = false;

 protected:
  void OnCreate() override { LogInfo(label_ + ".create"); }
  void OnFirstFrame() override { LogInfo(label_ + ".first"); }
  void OnFrame() override { LogInfo(label_ + ".frame"); }
  void OnPhysicsStep() override { LogInfo(label_ + ".physics"); }
  void OnAfterFrame() override {
    LogInfo(label_ + ".after");
    // Asking for destruction from inside the last per-frame hook shows that OnDestroy still comes
    // after it, at the end of the same frame.
    if (destroyAfterFrame) Engine::Current().Destroy(Object());
  }
  void OnDestroy() override { LogInfo(label_ + ".destroy"); }
};

class Ticker : public Component {
 protected:
  // The sequence waits before it logs, so starting it writes nothing; from then on it writes one
  // line each time it is resumed.
  void OnFirstFrame() override { StartSequence(Tick()); }
  Sequence Tick() {
    for (;;) {
      co_await NextFrame();
      LogInfo("sequence");
    }
  }
};

using Lifecycle = test::TestEngine;

TEST_F(Lifecycle, OneFrameRunsTheHooksInTheDocumentedOrder) {
  engine.clock().UseFixedFrameTime(0.02);  // exactly one physics step per frame
  ObjectRef o = engine.CreateObject("o");
  Ref<Probe> probe = o->AddComponent<Probe>();
  o->AddComponent<Ticker>();
  // Two frames get the creation and first-frame lines and the start of the sequence out of the
  // way, so the frame measured below holds only what repeats.
  Step(2);
  probe->destroyAfterFrame = true;
  engine.log().ClearLines();
  Step();
  EXPECT_EQ(Messages(),
            (std::vector<std::string>{"p.physics", "p.frame", "sequence", "p.after", "p.destroy"}));
  EXPECT_EQ(o, nullptr);
}

TEST_F(Lifecycle, CreationRunsAtOnceAndFirstFrameBeforeTheFirstPerFrameCall) {
  ObjectRef o = engine.CreateObject("o");
  o->AddComponent<Probe>();
  EXPECT_EQ(Messages(), (std::vector<std::string>{"p.create"}));
  Step();
  // There is no physics line because a frame lasts 1/60 s, about 0.0167, which is less than the
  // fixed step of 0.02.
  EXPECT_EQ(Messages(), (std::vector<std::string>{"p.create", "p.first", "p.frame", "p.after"}));
}

TEST_F(Lifecycle, AnObjectMadeInactiveIsCreatedOnItsFirstActivationOnly) {
  ObjectRef o = engine.CreateObject("o");
  o->SetActive(false);
  o->AddComponent<Probe>();
  Step(3);
  EXPECT_TRUE(Messages().empty());
  o->SetActive(true);
  // Checked before any Step: the first activation itself runs the creation hook.
  EXPECT_EQ(Count("p.create"), 1);
  o->SetActive(false);
  o->SetActive(true);
  Step();
  EXPECT_EQ(Count("p.create"), 1);
  EXPECT_EQ(Count("p.first"), 1);
}

TEST_F(Lifecycle, AComponentDeactivatedBeforeItsFirstFrameStartsWhenActivatedAgain) {
  ObjectRef o = engine.CreateObject("o");
  o->AddComponent<Probe>();
  o->SetActive(false);
  Step(5);
  EXPECT_EQ(Count("p.first"), 0);
  o->SetActive(true);
  // The first of these frames runs both the first-frame hook and the per-frame hook, so two frames
  // give two "p.frame" lines.
  Step(2);
  EXPECT_EQ(Count("p.create"), 1);
  EXPECT_EQ(Count("p.first"), 1);
  EXPECT_EQ(Count("p.frame"), 2);
}

TEST_F(Lifecycle, InactiveParentStopsTheHooksOfItsChildren) {
  ObjectRef parent = engine.CreateObject("parent");
  ObjectRef child = engine.CreateObject("child", parent);
  child->AddComponent<Probe>();
  Step();
  parent->SetActive(false);
  // The child's own flag stays set while the parent is off, which is why switching the parent back
  // on is enough to bring its hooks back.
  EXPECT_FALSE(child->ActiveInHierarchy());
  EXPECT_TRUE(child->ActiveSelf());
  engine.log().ClearLines();
  Step(2);
  EXPECT_TRUE(Messages().empty());
  parent->SetActive(true);
  Step();
  EXPECT_EQ(Count("p.frame"), 1);
}

TEST_F(Lifecycle, DestructionWaitsForTheEndOfTheFrameAndTakesTheChildren) {
  ObjectRef parent = engine.CreateObject("parent");
  ObjectRef child = engine.CreateObject("child", parent);
  child->AddComponent<Probe>("c");
  Ref<Probe> probe = child->GetComponent<Probe>();
  Step();
  engine.Destroy(parent);
  EXPECT_NE(parent, nullptr) << "alive until the end of the frame";
  // The child is marked as soon as its parent is, although both references hold until the frame
  // ends.
  EXPECT_TRUE(child->IsDestroying());
  Step();
  EXPECT_EQ(parent, nullptr);
  EXPECT_EQ(child, nullptr);
  EXPECT_EQ(probe, nullptr);
  EXPECT_FALSE(probe);
  EXPECT_EQ(Count("c.destroy"), 1);
  // A reference to something destroyed compares equal to null and converts to false, and reaching
  // through it throws instead of touching freed memory.
  EXPECT_THROW(probe->label_, AbsentReference);
}

TEST_F(Lifecycle, DestroyAfterADelay) {
  ObjectRef o = engine.CreateObject("o");
  Step();
  engine.Destroy(o, 0.5);
  // The two waits add up to 0.45 and then 0.55 seconds, one on each side of the delay.
  StepSeconds(0.45);
  EXPECT_NE(o, nullptr);
  StepSeconds(0.1);
  EXPECT_EQ(o, nullptr);
}

TEST_F(Lifecycle, DestroyingAComponentKeepsItsObjectAndSiblings) {
  ObjectRef o = engine.CreateObject("o");
  Ref<Probe> a = o->AddComponent<Probe>("a");
  Ref<Probe> b = o->AddComponent<Probe>("b");
  Step();
  engine.Destroy(*a);
  Step();
  EXPECT_EQ(a, nullptr);
  EXPECT_NE(b, nullptr);
  EXPECT_NE(o, nullptr);
  EXPECT_EQ(o->GetComponent<Probe>(), b);
}

TEST_F(Lifecycle, HooksKeepCreationOrderWhileManyComeAndGo) {
  engine.clock().UseFixedFrameTime(0.02);  // exactly one physics step per frame
  struct Passive : Component {};           // no hooks: leaves the lists at its first frame
  std::vector<ObjectRef> objects;
  std::vector<std::string> alive;
  auto make = [&](int i) {
    ObjectRef o = engine.CreateObject("o");
    o->AddComponent<Passive>();
    o->AddComponent<Probe>(std::to_string(i));
    objects.push_back(o);
    alive.push_back(std::to_string(i));
  };
  // Rebuilds the expected list from the survivors. Objects destroyed earlier keep their slot as
  // null references, so the index passed to the condition stays the number of the object in
  // creation order.
  auto destroyIf = [&](auto doomed) {
    alive.clear();
    for (size_t i = 0; i < objects.size(); ++i) {
      if (!objects[i]) continue;
      if (doomed(i)) {
        engine.Destroy(objects[i]);
      } else {
        alive.push_back(objects[i]->GetComponent<Probe>()->label_);
      }
    }
  };
  // Runs one frame and checks each kind of hook by itself: the labels that logged it, in order,
  // must be exactly the living probes.
  auto expectOrder = [&] {
    engine.log().ClearLines();
    Step();
    for (const char* hook : {".physics", ".frame", ".after"}) {
      std::vector<std::string> called;
      for (const std::string& m : Messages()) {
        if (m.ends_with(hook)) called.push_back(m.substr(0, m.size() - std::string(hook).size()));
      }
      EXPECT_EQ(called, alive) << hook;
    }
  };
  for (int i = 0; i < 120; ++i) make(i);
  Step();
  // Every third of the 120 goes, which removes 40 and leaves gaps spread through the lists.
  destroyIf([](size_t i) { return i % 3 == 0; });
  Step();
  expectOrder();
  // Enough go at once that the lists are closed up, and newcomers still come last.
  destroyIf([](size_t i) { return i > 10; });
  Step();
  // Only seven of the old objects are left here, numbers 1, 2, 4, 5, 7, 8 and 10; the five
  // newcomers must follow them.
  for (int i = 200; i < 205; ++i) make(i);
  // Checked over two frames: in the first the new passive components are still in the lists, and
  // by the second they have dropped out, which must not disturb the order.
  expectOrder();
  expectOrder();
}

TEST_F(Lifecycle, AnErrorInAHookIsLoggedAndTheFrameGoesOn) {
  struct Faulty : Component {
    ObjectRef gone;
    // The reference was never set, so the call throws in the middle of the frame. The error line
    // names the component and the hook, and the probe after it still runs to its last hook.
    void OnFrame() override { gone->SetName("x"); }
  };
  ObjectRef o = engine.CreateObject("o");
  o->AddComponent<Faulty>();
  o->AddComponent<Probe>();
  Step();
  ASSERT_EQ(Errors().size(), 1u);
  EXPECT_NE(Errors()[0].find("Faulty.OnFrame"), std::string::npos);
  EXPECT_EQ(Count("p.after"), 1);
}

TEST_F(Lifecycle, PhysicsStepsFollowTheFixedStep) {
  ObjectRef o = engine.CreateObject("o");
  o->AddComponent<Probe>();
  Step(60);  // one second at 60 frames per second
  // One second holds fifty steps of 0.02 s. Time left over from a frame is carried on, so some
  // frames take a step and others do not.
  EXPECT_EQ(Count("p.physics"), 50);
}

TEST_F(Lifecycle, NamedMessagesReachEveryReceiverOrAreReported) {
  struct Listener : Component {
    int got = -1;
    void OnCreate() override {
      Receive("Hit", [this](int v) { got = v; });
    }
  };
  ObjectRef o = engine.CreateObject("o");
  Ref<Listener> l = o->AddComponent<Listener>();
  // Delivered during the call, so the value can be read without running a frame.
  EXPECT_TRUE(engine.SendMessage(o, "Hit", 7));
  EXPECT_EQ(l->got, 7);
  EXPECT_FALSE(engine.SendMessage(o, "Missing"));
  EXPECT_EQ(Errors(), (std::vector<std::string>{"SendMessage Missing has no receiver!"}));
}

}  // namespace
}  // namespace ak
