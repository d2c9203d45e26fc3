/*
 * Runs the engine frame by frame and checks which touches between box colliders are reported, to
 * whom and in what order. A test moves or changes its figures, then steps the engine; the physics
 * system calls the contact hooks of each figure's Recorder, which writes a line to the engine's
 * log. Frame() clears that log before stepping, so its result covers a single frame. Touches
 * appear as a pair of lines, one from each side, unless one side can no longer hear. The hero is
 * registered before the wolf, which is why its line comes first.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "platform/physics/box_collider.h"
#include "platform/physics/physics_system.h"
#include "tests/support/test_engine.h"

namespace ak {
namespace {

// Writes every physics step and touch of its object to the log, and keeps the points.
class Recorder : public Component {
 public:
  // Holds one entry per touch event, whether begin, stay or end, so the first and last entries can
  // be compared over a long run.
  std::vector<std::vector<Vec2>> points;
  // Compares equal to nullptr after an end whose other object is already gone.
  ObjectRef lastOther;

 protected:
  void OnPhysicsStep() override { Say("step"); }
  void OnContactBegin(const Contact& c) override { Touch("begin", c); }
  void OnContactStay(const Contact& c) override { Touch("stay", c); }
  void OnContactEnd(const Contact& c) override { Touch("end", c); }

 private:
  void Say(const std::string& what) { Engine::Current().log().Info(object().Name() + " " + what); }
  void Touch(const std::string& what, const Contact& c) {
    // Name and tag are taken from the contact itself and not through c.other, which may be empty
    // by the time an end arrives.
    Say(what + " " + c.otherName + " " + c.otherTag);
    points.push_back(c.points);
    lastOther = c.other;
  }
};

class PhysicsTest : public test::TestEngine {
 protected:
  PhysicsTest() {
    // One physics step per frame keeps the expectations readable.
    engine.clock().UseFixedFrameTime(0.02);
    engine.AddSystem<PhysicsSystem>(engine);
    // Both are 1x1 boxes, so the hero spans x -0.5..0.5 and the wolf 2.5..3.5, with a gap of 2
    // between them. Tests that move the hero to x 2.5 make it span 2..3, half a unit into the
    // wolf.
    hero = Figure("Hero", "Player", {0, 0});
    wolf = Figure("Wolf", "Enemy", {3, 0});
  }

  ObjectRef Figure(const std::string& name, const std::string& tag, Vec2 at, Vec2 size = {1, 1}) {
    ObjectRef o = engine.CreateObject(name);
    o->SetTag(tag);
    o->SetPosition({at.x, at.y, 0});
    o->AddComponent<BoxCollider>()->SetSize(size);
    o->AddComponent<Recorder>();
    return o;
  }
  void MoveTo(ObjectRef o, Vec2 at) { o->SetPosition({at.x, at.y, 0}); }
  // Touch lines of this frame, steps left out.
  std::vector<std::string> Frame() {
    // Clearing comes first, so anything logged by earlier frames or by the setup is left out of
    // the result.
    engine.log().ClearLines();
    Step();
    std::vector<std::string> out;
    for (auto& m : Messages()) {
      // Touch lines end in the other object's tag, so this suffix drops the step lines alone.
      if (!m.ends_with(" step")) out.push_back(m);
    }
    return out;
  }
  using Lines = std::vector<std::string>;

  ObjectRef hero, wolf;
};

TEST_F(PhysicsTest, TouchesBeginContinueOncePerStepAndEnd) {
  EXPECT_EQ(Frame(), Lines{});
  MoveTo(hero, {2.5f, 0});
  EXPECT_EQ(Frame(), (Lines{"Hero begin Wolf Enemy", "Wolf begin Hero Player"}));
  // The step that begins a touch reports no stay; each later step reports one for each side.
  for (int i = 0; i < 3; ++i) EXPECT_EQ(Frame(), (Lines{"Hero stay Wolf Enemy", "Wolf stay Hero Player"}));
  MoveTo(hero, {0, 0});
  EXPECT_EQ(Frame(), (Lines{"Hero end Wolf Enemy", "Wolf end Hero Player"}));
  EXPECT_EQ(Frame(), Lines{});
  EXPECT_EQ(hero->GetComponent<Recorder>()->lastOther, wolf);
}

// Box2D lists a step's new touches in an order its history shapes (which tree nodes and
// proxies earlier bodies left free); they go out in the order the colliders were registered.
TEST_F(PhysicsTest, AStepsTouchesGoOutInRegistrationOrderWhateverCameBefore) {
  for (int round = 0; round < 3; ++round) {
    std::vector<ObjectRef> churn;
    for (int i = 0; i < 24; ++i)
      churn.push_back(Figure("Churn" + std::to_string(i), "Enemy", {40.0f + static_cast<float>(i % 5), 0}));
    Step();
    // Every other one first, then the rest backwards, so the freed proxies are well mixed.
    for (size_t i = 0; i < churn.size(); i += 2) engine.Destroy(churn[i]);
    Step();
    // Runs over the odd indices from 23 down to 1. Subtracting 2 from 1 wraps the unsigned index
    // to a huge value, which fails the size test and ends the loop.
    for (size_t i = churn.size() - 1; i < churn.size(); i -= 2) engine.Destroy(churn[i]);
    Step();
  }
  std::vector<ObjectRef> crowd;
  // The boxes stand at x -20.0 to -19.6 and are 1 wide, so all ten pairs overlap and twenty lines
  // are due.
  for (int i = 0; i < 5; ++i)
    crowd.push_back(Figure("F" + std::to_string(i), "Enemy", {-20.0f + 0.1f * static_cast<float>(i), 0}));
  std::vector<std::string> expected;
  // Pairs are ordered by their earlier member, then by the later one, and within a pair the
  // earlier one hears first: F0 with F1, F0 with F2, and so on to F3 with F4.
  for (int i = 0; i < 5; ++i) {
    for (int j = i + 1; j < 5; ++j) {
      expected.push_back("F" + std::to_string(i) + " begin F" + std::to_string(j) + " Enemy");
      expected.push_back("F" + std::to_string(j) + " begin F" + std::to_string(i) + " Enemy");
    }
  }
  EXPECT_EQ(Frame(), expected);
}

TEST_F(PhysicsTest, ContactHooksRunAfterThePhysicsStepHooksOfTheirStep) {
  MoveTo(hero, {2.5f, 0});
  engine.log().ClearLines();
  Step();
  // Reads the messages directly because Frame() would drop the step lines whose place is being
  // checked.
  EXPECT_EQ(Messages(), (Lines{"Hero step", "Wolf step", "Hero begin Wolf Enemy", "Wolf begin Hero Player"}));
}

TEST_F(PhysicsTest, ContactPointsLieWhereTheBoxesMeetInWorldUnits) {
  hero->GetComponent<BoxCollider>()->SetSize({2, 2});  // spans x -1..1, y -1..1
  MoveTo(wolf, {1.25f, 10.5f});                        // spans x 0.75..1.75, y 10..11
  MoveTo(hero, {0, 10});
  Frame();
  auto& heroPoints = hero->GetComponent<Recorder>()->points;
  auto& wolfPoints = wolf->GetComponent<Recorder>()->points;
  // One frame gives one event, and its contact carries two points. After the move the hero spans y
  // 9..11, so the shared area is x 0.75..1 and y 10..11; the checks below allow 0.02 around it.
  ASSERT_EQ(heroPoints.size(), 1u);
  ASSERT_EQ(heroPoints[0].size(), 2u);
  EXPECT_EQ(heroPoints, wolfPoints);
  for (Vec2 p : heroPoints[0]) {
    EXPECT_GE(p.x, 0.75f - 0.02f);
    EXPECT_LE(p.x, 1.0f + 0.02f);
    EXPECT_GE(p.y, 10.0f - 0.02f);
    EXPECT_LE(p.y, 11.0f + 0.02f);
  }
  EXPECT_NE(heroPoints[0][0], heroPoints[0][1]);
}

TEST_F(PhysicsTest, OverlappingFiguresAreNeverPushedApart) {
  MoveTo(hero, {2.9f, 0.1f});  // deep inside the wolf
  // The first of the hundred steps begins the touch, which leaves 99 stays.
  Step(100);
  int begins = 0, stays = 0, ends = 0;
  for (auto& m : Messages()) {
    begins += m == "Hero begin Wolf Enemy";
    stays += m == "Hero stay Wolf Enemy";
    ends += m == "Hero end Wolf Enemy";
  }
  EXPECT_EQ(begins, 1);
  EXPECT_EQ(stays, 99);
  EXPECT_EQ(ends, 0);
  auto& points = hero->GetComponent<Recorder>()->points;
  EXPECT_EQ(points.front(), points.back());  // the bodies stayed where the objects put them
  EXPECT_EQ(hero->Position(), (Vec3{2.9f, 0.1f, 0}));
  EXPECT_EQ(wolf->Position(), (Vec3{3, 0, 0}));
}

TEST_F(PhysicsTest, DisablingAColliderEndsItsTouchesAndEnablingBeginsThemAgain) {
  MoveTo(hero, {2.5f, 0});
  Frame();
  wolf->GetComponent<BoxCollider>()->SetEnabled(false);
  // Only the collider is off; the wolf's Recorder still runs, so both sides hear the end.
  EXPECT_EQ(Frame(), (Lines{"Hero end Wolf Enemy", "Wolf end Hero Player"}));
  EXPECT_EQ(Frame(), Lines{});
  wolf->GetComponent<BoxCollider>()->SetEnabled(true);
  EXPECT_EQ(Frame(), (Lines{"Hero begin Wolf Enemy", "Wolf begin Hero Player"}));
}

TEST_F(PhysicsTest, DeactivatingAnObjectEndsItsTouches) {
  MoveTo(hero, {2.5f, 0});
  Frame();
  wolf->SetActive(false);
  EXPECT_EQ(Frame(), (Lines{"Hero end Wolf Enemy"}));  // an inactive object hears nothing
  wolf->SetActive(true);
  EXPECT_EQ(Frame(), (Lines{"Hero begin Wolf Enemy", "Wolf begin Hero Player"}));
}

TEST_F(PhysicsTest, DestroyingAnObjectEndsItsTouchesAtTheNextStep) {
  MoveTo(hero, {2.5f, 0});
  Frame();
  engine.Destroy(wolf);
  // The wolf was destroyed before this frame's physics step, so the end comes within the same
  // frame.
  EXPECT_EQ(Frame(), (Lines{"Hero end Wolf Enemy"}));  // a doomed object hears nothing
  EXPECT_FALSE(wolf);
  EXPECT_EQ(Frame(), Lines{});
  EXPECT_EQ(engine.GetSystem<PhysicsSystem>()->ColliderCount(), 1u);
}

// Leaves the scene after the physics step, so its touches end once it is gone.
class Vanisher : public Component {
 protected:
  void OnFrame() override { Engine::Current().Destroy(Object()); }
};

TEST_F(PhysicsTest, AnEndFromAGoneObjectKeepsItsNameAndTag) {
  MoveTo(hero, {2.5f, 0});
  Frame();
  wolf->AddComponent<Vanisher>();
  // The physics step comes before OnFrame, so both sides still report a stay in the frame that
  // removes the wolf. The end follows in the next one, when the contact can give the name and tag
  // but no object.
  EXPECT_EQ(Frame(), (Lines{"Hero stay Wolf Enemy", "Wolf stay Hero Player"}));
  EXPECT_FALSE(wolf);
  EXPECT_EQ(Frame(), (Lines{"Hero end Wolf Enemy"}));
  EXPECT_EQ(hero->GetComponent<Recorder>()->lastOther, nullptr);
  EXPECT_EQ(engine.GetSystem<PhysicsSystem>()->ColliderCount(), 1u);
}

TEST_F(PhysicsTest, DestroyingTheColliderAloneEndsItsTouches) {
  MoveTo(hero, {2.5f, 0});
  Frame();
  engine.Destroy(*wolf->GetComponent<BoxCollider>());
  // The ends are expected one frame later than when a whole object is destroyed, so this frame's
  // lines are passed over. The wolf and its Recorder live on and hear their end too.
  Frame();
  EXPECT_EQ(Frame(), (Lines{"Hero end Wolf Enemy", "Wolf end Hero Player"}));
  EXPECT_EQ(engine.GetSystem<PhysicsSystem>()->BodyCount(), 1u);
}

// Shape and placement: does a 1x1 box at (0, 0) touch the wolf's collider, set up so?
struct Placement {
  const char* name;
  Vec3 position;
  // In degrees.
  float rotation;
  Vec2 scale;
  Vec2 size;
  // Given in the object's own space: scale, mirroring and rotation all act on it.
  Vec2 offset;
  bool touching;
};

// GoogleTest finds this by its name and argument type, and prints the case's name instead of its
// raw bytes.
void PrintTo(const Placement& p, std::ostream* os) {
  *os << p.name;
}

class PhysicsPlacement : public PhysicsTest, public ::testing::WithParamInterface<Placement> {};

TEST_P(PhysicsPlacement, ShapesFollowTheirObjects) {
  const Placement& p = GetParam();
  // Everything is set before the first step, so a touching case reports a begin and the others
  // report nothing.
  wolf->SetPosition(p.position);
  wolf->SetRotation(p.rotation);
  wolf->SetLocalScale(p.scale);
  auto collider = wolf->GetComponent<BoxCollider>();
  collider->SetSize(p.size);
  collider->SetOffset(p.offset);
  Lines expected;
  if (p.touching) expected = {"Hero begin Wolf Enemy", "Wolf begin Hero Player"};
  EXPECT_EQ(Frame(), expected) << p.name;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, PhysicsPlacement,
    ::testing::Values(Placement{"apart", {1.6f, 0, 0}, 0, {1, 1}, {1, 1}, {0, 0}, false},
                      Placement{"overlapping", {0.9f, 0, 0}, 0, {1, 1}, {1, 1}, {0, 0}, true},
                      Placement{"wide box", {1.4f, 0, 0}, 0, {1, 1}, {2, 1}, {0, 0}, true},
                      Placement{"offset towards", {3, 0, 0}, 0, {1, 1}, {1, 1}, {-2.2f, 0}, true},
                      Placement{"offset away", {0.9f, 0, 0}, 0, {1, 1}, {1, 1}, {2, 0}, false},
                      Placement{"scaled up", {1.4f, 0, 0}, 0, {2, 1}, {1, 1}, {0, 0}, true},
                      Placement{"mirrored offset", {3, 0, 0}, 0, {-1, 1}, {1, 1}, {2.2f, 0}, true},
                      Placement{"corner turned in", {1.15f, 0, 0}, 45, {1, 1}, {1, 1}, {0, 0}, true},
                      Placement{"square at that distance", {1.15f, 0, 0}, 0, {1, 1}, {1, 1}, {0, 0}, false},
                      Placement{
                          "offset turned by rotation", {0, 3, 0}, 90, {1, 1}, {1, 1}, {-2.2f, 0}, true}),
    [](const auto& info) {
      std::string n = info.param.name;
      // GoogleTest does not accept spaces in test names. The cast matters because isalnum is
      // undefined for negative char values.
      for (char& ch : n) ch = std::isalnum(static_cast<unsigned char>(ch)) ? ch : '_';
      return n;
    });

TEST_F(PhysicsTest, CollidersOnChildrenFollowTheirParents) {
  // The holder has neither collider nor Recorder, so it adds no lines of its own.
  ObjectRef holder = engine.CreateObject("Holder");
  wolf->SetParent(holder);
  holder->SetPosition({-2.5f, 0, 0});  // the wolf now stands at 0.5
  EXPECT_EQ(Frame(), (Lines{"Hero begin Wolf Enemy", "Wolf begin Hero Player"}));
}

TEST_F(PhysicsTest, FiltersKeepLayersApart) {
  // The first value is the collider's own layer bit, the second the layers it accepts. The hero
  // refuses 0x4 while the wolf accepts everything, and one refusal is enough to keep them apart.
  hero->GetComponent<BoxCollider>()->SetFilter(0x2, 0xFFFF & ~0x4);
  wolf->GetComponent<BoxCollider>()->SetFilter(0x4, 0xFFFF);
  MoveTo(hero, {2.5f, 0});
  EXPECT_EQ(Frame(), Lines{});
  // Nothing moves here: the hero's mask 0xFFFB lets 0x8 through, so the new filter alone begins
  // the touch.
  wolf->GetComponent<BoxCollider>()->SetFilter(0x8, 0xFFFF);
  EXPECT_EQ(Frame(), (Lines{"Hero begin Wolf Enemy", "Wolf begin Hero Player"}));
}

// A crowd whose filter keeps its members apart, and walkers of another filter that jump
// into it from afar: each walker begins touching exactly the members it lands on, in the
// step it lands. With many walkers the crowd is paired by Box2D alone.
TEST_F(PhysicsTest, WalkersJumpingIntoAFilteredCrowdTouchWhatTheyLandOn) {
  for (int walkers : {1, 70}) {
    SCOPED_TRACE(walkers);
    // In the second round both references are already empty.
    engine.Destroy(hero);
    engine.Destroy(wolf);
    std::vector<ObjectRef> crowd, party;
    for (int i = 0; i < 100; ++i) {
      // Appended rather than "x" + …, which GCC 12 at -O3 warns about falsely (-Wrestrict).
      crowd.push_back(Figure(std::string("C").append(std::to_string(i)), "Enemy",
                             {static_cast<float>(i % 10) * 3, static_cast<float>(i / 10) * 3}));
      crowd.back()->GetComponent<BoxCollider>()->SetFilter(0x2, 0xFFFF & ~0x2);
    }
    // The walkers are 3 wide and stand 5 apart, far to the left of the crowd, so the first frame
    // has nothing to report.
    for (int i = 0; i < walkers; ++i) {
      party.push_back(Figure(std::string("W").append(std::to_string(i)), "Player",
                             {-100.0f - static_cast<float>(i) * 5, 0}, {3, 1}));
      party.back()->GetComponent<BoxCollider>()->SetFilter(0x4, 0xFFFF & ~0x4);
    }
    EXPECT_EQ(Frame(), Lines{});
    // The first walker lands across the gap between two of the crowd, the others far away.
    MoveTo(party[0], {1.5f, 0.2f});
    // The walker spans x 0..3 and so reaches C0, which ends at 0.5, and C1, which starts at 2.5.
    // The next row starts at y 2.5, well above it.
    Lines lines = Frame();
    // Sorted because this test asks which touches are reported, not in what order.
    std::sort(lines.begin(), lines.end());
    EXPECT_EQ(lines,
              (Lines{"C0 begin W0 Player", "C1 begin W0 Player", "W0 begin C0 Enemy", "W0 begin C1 Enemy"}));
    MoveTo(party[0], {-100, 0});
    lines = Frame();
    std::sort(lines.begin(), lines.end());
    EXPECT_EQ(lines, (Lines{"C0 end W0 Player", "C1 end W0 Player", "W0 end C0 Enemy", "W0 end C1 Enemy"}));
    for (ObjectRef& o : crowd) engine.Destroy(o);
    for (ObjectRef& o : party) engine.Destroy(o);
    // Lets the destroyed figures go before the next round builds its own.
    Frame();
  }
}

TEST(Physics, CollidersMadeBeforeTheSystemAreFound) {
  // Uses an engine of its own, since the fixture adds the physics system before it makes any
  // collider.
  Engine other;
  other.log().SetStderr(false);
  other.clock().UseFixedFrameTime(0.02);
  ObjectRef a = other.CreateObject("A");
  a->AddComponent<BoxCollider>();
  auto& physics = other.AddSystem<PhysicsSystem>(other);
  // The collider is counted as soon as the system is added; its body is checked after a frame has
  // run.
  EXPECT_EQ(physics.ColliderCount(), 1u);
  other.RunFrame();
  EXPECT_EQ(physics.BodyCount(), 1u);
}

}  // namespace
}  // namespace ak
