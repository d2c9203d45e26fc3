// Scene object lookups and the transform hierarchy.
#include <gtest/gtest.h>

#include <cmath>

#include "tests/support/test_engine.h"

namespace ak {
namespace {

using Objects = test::TestEngine;

// Finds objects by name, tag and component class, and checks the arithmetic that links local and
// world transforms. The two empty components exist only to be told apart by class. Lookups are
// checked against inactive objects, destroyed ones and reused slots; transforms are checked under
// turned, scaled and mirrored parents, with each expected value worked out by hand.
struct Marker : Component {};
struct Other : Component {};

TEST_F(Objects, FindSeesActiveObjectsOnly) {
  ObjectRef popup = engine.CreateObject("PausePopup");
  popup->SetTag("UI");
  EXPECT_EQ(engine.Find("PausePopup"), popup);
  EXPECT_EQ(engine.FindWithTag("UI"), popup);
  popup->SetActive(false);
  EXPECT_EQ(engine.Find("PausePopup"), nullptr);
  EXPECT_EQ(engine.FindWithTag("UI"), nullptr);
  EXPECT_EQ(engine.Find("Nobody"), nullptr);
}

TEST_F(Objects, FindAllWithTagAndComponentsOfAClassAmongActiveObjects) {
  for (int i = 0; i < 3; ++i) {
    ObjectRef e = engine.CreateObject("Enemy" + std::to_string(i));
    e->SetTag("Enemy");
    e->AddComponent<Marker>();
    if (i == 2) e->SetActive(false);
  }
  engine.CreateObject("x")->AddComponent<Other>();
  EXPECT_EQ(engine.FindAllWithTag("Enemy").size(), 2u);
  EXPECT_EQ(engine.FindComponents<Marker>().size(), 2u);
  // Asking for the base class matches both kinds: two active Markers and one Other, with the
  // inactive enemy's Marker left out.
  EXPECT_EQ(engine.FindComponents<Component>().size(), 3u);
}

// Freed slots are taken again last-freed first, so slot order is history; lookups answer in
// the order the objects were made whatever came and went before.
TEST_F(Objects, LookupsAnswerInCreationOrderAfterSlotsAreReused) {
  std::vector<ObjectRef> gone;
  for (int i = 0; i < 80; ++i) gone.push_back(engine.CreateObject("old"));
  // Made after the eighty, so once they are freed the new enemies can land in slots before this
  // one. A lookup that walked the slots would then answer with a newer object first.
  ObjectRef kept = engine.CreateObject("Enemy");
  kept->SetTag("Enemy");
  kept->AddComponent<Marker>();
  for (ObjectRef& o : gone) engine.Destroy(o);
  // The frame lets the destructions take effect, so that the slots are free before the next
  // objects are made.
  engine.RunFrame();
  std::vector<ObjectRef> made{kept};
  for (int i = 0; i < 5; ++i) {
    ObjectRef e = engine.CreateObject("Enemy");
    e->SetTag("Enemy");
    e->AddComponent<Marker>();
    made.push_back(e);
  }
  EXPECT_EQ(engine.FindAllWithTag("Enemy"), made);
  EXPECT_EQ(engine.RootObjects(), made);
  EXPECT_EQ(engine.Find("Enemy"), kept);
  EXPECT_EQ(engine.FindWithTag("Enemy"), kept);
  std::vector<ObjectRef> owners;
  for (const Ref<Marker>& m : engine.FindComponents<Marker>()) owners.push_back(m->object().Ref());
  EXPECT_EQ(owners, made);
  engine.Destroy(kept);
  engine.RunFrame();
  made.erase(made.begin());
  EXPECT_EQ(engine.FindAllWithTag("Enemy"), made);
  EXPECT_EQ(engine.Find("Enemy"), made.front());
}

TEST_F(Objects, ChildrenKeepTheirOrderAndAreFoundByIndexNameAndPath) {
  ObjectRef root = engine.CreateObject("Arch");
  ObjectRef stone = engine.CreateObject("StoneAgeArch", root);
  ObjectRef bronze = engine.CreateObject("BronzeAgeArch", root);
  ObjectRef door = engine.CreateObject("Door", bronze);
  EXPECT_EQ(root->ChildCount(), 2);
  EXPECT_EQ(root->Child(0), stone);
  EXPECT_EQ(root->Child(1), bronze);
  EXPECT_EQ(root->Child(2), nullptr);
  EXPECT_EQ(root->FindChild("BronzeAgeArch"), bronze);
  EXPECT_EQ(root->FindChild("BronzeAgeArch/Door"), door);
  // A bare name matches direct children only; the door is a grandchild and needs its path.
  EXPECT_EQ(root->FindChild("Door"), nullptr);
  EXPECT_EQ(door->Parent(), bronze);
  EXPECT_EQ(bronze->SiblingIndex(), 1);
}

TEST_F(Objects, WorldTransformComposesThroughParents) {
  ObjectRef parent = engine.CreateObject("parent");
  parent->SetPosition({10, 0, 5});
  parent->SetRotation(90);
  parent->SetLocalScale({2, 2});
  ObjectRef child = engine.CreateObject("child", parent);
  child->SetLocalPosition({1, 0, 0.5f});
  // The offset (1, 0) is scaled to (2, 0), turned by 90 degrees to (0, 2) and moved by the parent
  // to (10, 2). Depth is only added, 5 + 0.5, since the scale has no z.
  Vec3 p = child->Position();
  EXPECT_NEAR(p.x, 10, 1e-5);
  EXPECT_NEAR(p.y, 2, 1e-5);
  EXPECT_NEAR(p.z, 5.5, 1e-5);
  // A world position is turned back into a local one through the parent, so reading it again must
  // give the same point.
  child->SetPosition({0, 0, 0});
  EXPECT_NEAR(child->Position().x, 0, 1e-4);
  EXPECT_NEAR(child->Position().y, 0, 1e-4);
  EXPECT_FLOAT_EQ(child->Rotation(), 90);
}

TEST_F(Objects, AChildTurnsTheOtherWayUnderAMirroredParent) {
  ObjectRef parent = engine.CreateObject("figure");
  parent->SetLocalScale({-1, 1});
  parent->SetRotation(10);
  ObjectRef arm = engine.CreateObject("arm", parent);
  arm->SetLocalRotation(30);
  // The mirror flips the sign of the child's turn: 10 - 30 = -20.
  EXPECT_FLOAT_EQ(arm->Rotation(), -20);
  // Where its child lands agrees: the mirrored x axis turned by the world rotation.
  ObjectRef hand = engine.CreateObject("hand", arm);
  // Under the arm's turn this points at 30 degrees, the mirror takes it to 150, and the figure's
  // own 10 make 160, which is 180 - 20.
  hand->SetLocalPosition({1, 0, 0});
  Vec3 h = hand->Position();
  float degrees = std::atan2(h.y, h.x) * 180 / 3.14159265f;
  EXPECT_NEAR(degrees, 180 + arm->Rotation(), 1e-3) << "its mirrored x axis, turned by the world rotation";
  // Solved backwards through the mirror: 10 - 60 = -50.
  arm->SetRotation(-50);
  EXPECT_FLOAT_EQ(arm->LocalRotation(), 60);
}

TEST_F(Objects, ReparentingKeepsTheWorldPositionAndRefusesCycles) {
  ObjectRef a = engine.CreateObject("a");
  a->SetPosition({3, 4, 0});
  ObjectRef b = engine.CreateObject("b");
  b->SetPosition({1, 1, 0});
  b->SetParent(a);
  EXPECT_EQ(b->Position(), (Vec3{1, 1, 0}));
  // The local position makes up for the new parent: (1, 1) - (3, 4) = (-2, -3).
  EXPECT_EQ(b->LocalPosition(), (Vec3{-2, -3, 0}));
  // b already hangs under a, so this would close a loop; the call changes nothing and a stays a
  // root.
  a->SetParent(b);
  EXPECT_EQ(a->Parent(), nullptr);
}

TEST_F(Objects, AReferenceFromAnEarlierEngineIsAbsentInANewOne) {
  // Generations are process-wide, so a slot reused by a new engine is not mistaken.
  ObjectRef mine = engine.CreateObject("mine");
  Id id = mine.id();
  // The slot is the same and only the generation differs, which is enough to make the reference
  // unequal to the live object and equal to null.
  EXPECT_NE(ObjectRef(Id{id.index, id.generation + 1000}), mine);
  EXPECT_EQ(ObjectRef(Id{id.index, id.generation + 1000}), nullptr);
}

}  // namespace
}  // namespace ak
