// Copies of object templates.
#include <optional>
#include <string>
#include <string_view>

#include <gtest/gtest.h>

#include "tests/support/test_engine.h"

namespace ak {
namespace {

using Templates = test::TestEngine;

// Looks up its sibling's part at creation, which works only if the whole copy exists.
struct Bars : Component {
  float value = 0;
  bool sawChild = false;
  // The path is relative to this object, and each slash goes one level down.
  void OnCreate() override { sawChild = static_cast<bool>(object().FindChild("Canvas/HpBar")); }
};

// Builds a root with two levels below it. The canvas gets both of its children before it is moved
// into the root, because the local variable is no longer usable for that afterwards. Children keep
// the order in which they were added, which the index checks in the tests rely on.
ObjectTemplate EnemyTemplate() {
  ObjectTemplate root = ObjectTemplate::Named("EnemyRoot").Tagged("Enemy");
  // The function given here sets up the new component of each copy, so every copy starts with the
  // value 3.
  root.With<Bars>([](Bars& b) { b.value = 3; });
  ObjectTemplate canvas = ObjectTemplate::Named("Canvas").At({0, 2, -0.1f});
  canvas.Child(ObjectTemplate::Named("HpBar"));
  canvas.Child(ObjectTemplate::Named("BossBar").Inactive());
  root.Child(std::move(canvas));
  return root;
}

TEST_F(Templates, ACopyIsPlacedWithItsWholeSubtreeBeforeAnyCreationHook) {
  ObjectTemplate t = EnemyTemplate();
  // No Step follows before the checks, so the creation hooks have run by the time Instantiate
  // returns.
  ObjectRef e = engine.Instantiate(t, {20, 1, 3}, 0);
  EXPECT_EQ(e->Name(), "EnemyRoot");
  EXPECT_EQ(e->Tag(), "Enemy");
  EXPECT_EQ(e->Position(), (Vec3{20, 1, 3}));
  EXPECT_EQ(e->Parent(), nullptr);
  Ref<Bars> bars = e->GetComponent<Bars>();
  EXPECT_EQ(bars->value, 3);
  EXPECT_TRUE(bars->sawChild);
  ObjectRef canvas = e->Child(0);
  // The canvas's own offset is added to the root's place: (20, 1, 3) plus (0, 2, -0.1) is (20, 3,
  // 2.9).
  EXPECT_EQ(canvas->Position(), (Vec3{20, 3, 2.9f}));
  EXPECT_FALSE(canvas->Child(1)->ActiveSelf());
}

TEST_F(Templates, CopiesAreIndependentAndMayHaveAParentAndRotation) {
  ObjectTemplate t = EnemyTemplate();
  ObjectRef holder = engine.CreateObject("holder");
  holder->SetPosition({5, 5, 0});
  ObjectRef a = engine.Instantiate(t, {0, 0, 0}, 0);
  // The position is in world space even when a parent is given. The holder is at (5, 5, 0), yet
  // the copy reads back (1, 2, 0) and not (6, 7, 0).
  ObjectRef b = engine.Instantiate(t, {1, 2, 0}, 45, holder);
  // Changing one copy's component must reach neither the template nor the other copy, which still
  // reads 3.
  a->GetComponent<Bars>()->value = 9;
  EXPECT_EQ(b->GetComponent<Bars>()->value, 3);
  EXPECT_EQ(b->Parent(), holder);
  EXPECT_EQ(b->Position(), (Vec3{1, 2, 0}));
  EXPECT_FLOAT_EQ(b->Rotation(), 45);
  engine.Destroy(a);
  Step();
  EXPECT_EQ(a, nullptr);
  EXPECT_NE(b, nullptr);
}

TEST_F(Templates, AFamilyMakesEachPathUnderItsPrefixOnceAndTheLongestPrefixWins) {
  int made = 0;
  engine.templates().RegisterPrefix("Objects/Enemy/",
                                    [&](std::string_view rest) -> std::optional<ObjectTemplate> {
                                      // Counts how often the wide family is asked. Raider asks it
                                      // once, and the second Find returns the same pointer from
                                      // what was kept. Knight goes to the longer prefix and Root
                                      // to its exact entry, so neither counts. The bare prefix
                                      // asks it with an empty rest, which makes 2, and its nullopt
                                      // becomes a null pointer.
                                      ++made;
                                      if (rest.empty()) return std::nullopt;
                                      return ObjectTemplate::Named("wide " + std::string(rest));
                                    });
  engine.templates().RegisterPrefix("Objects/Enemy/Boss/",
                                    [](std::string_view rest) -> std::optional<ObjectTemplate> {
                                      return ObjectTemplate::Named("boss " + std::string(rest));
                                    });
  engine.templates().Register("Objects/Enemy/Root", ObjectTemplate::Named("root"));

  const ObjectTemplate* raider = engine.templates().Find("Objects/Enemy/Raider");
  ASSERT_NE(raider, nullptr);
  EXPECT_EQ(raider->name, "wide Raider");
  EXPECT_EQ(engine.templates().Find("Objects/Enemy/Raider"), raider);
  EXPECT_EQ(made, 1);
  EXPECT_EQ(engine.templates().Find("Objects/Enemy/Boss/Knight")->name, "boss Knight");
  EXPECT_EQ(engine.templates().Find("Objects/Enemy/Root")->name, "root");
  EXPECT_EQ(engine.templates().Find("Objects/Enemy/"), nullptr);
  // This path lies under neither prefix and has no entry, so the result is null and the count
  // stays at 2.
  EXPECT_EQ(engine.templates().Find("Objects/Player/Hero_0"), nullptr);
  EXPECT_EQ(made, 2);
}

}  // namespace
}  // namespace ak
