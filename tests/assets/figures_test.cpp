// The shipped figures played by the engine's own animation runtime, as the game plays them.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "platform/anim/animator.h"
#include "platform/anim/skeleton.h"
#include "platform/core/engine.h"
#include "platform/render/sprite_renderer.h"
#include "tests/support/test_engine.h"

namespace ak {
namespace {

namespace fs = std::filesystem;

// Writes down the operations the figure's animations run, as the game's components take them.
class EventLog : public Component {
 public:
  std::vector<std::string> seen;

 protected:
  void OnCreate() override {
    Receive("PlayEffectSound",
            [this](int i) { seen.push_back("PlayEffectSound(" + std::to_string(i) + ")"); });
    Receive("StartAttack", [this] { seen.push_back("StartAttack"); });
    Receive("StopAttack", [this] { seen.push_back("StopAttack"); });
  }
};

class ShippedFigure : public test::TestEngine {
 protected:
  ShippedFigure() {
    const char* source = std::getenv("AK_SOURCE_DIR");
    engine.resources().SetRoot(fs::path(source ? source : ".") / "assets");
  }
  ObjectRef Make(const std::string& rig, bool withController) {
    engine.BeginCreation();
    ObjectRef o = engine.CreateObject("Figure");
    o->AddComponent<anim::Skeleton>()->rigPath = rig;
    if (withController) o->AddComponent<anim::Animator>()->controllerPath = rig + "/Controller";
    events = o->AddComponent<EventLog>();
    engine.EndCreation();
    return o;
  }
  // World x extent of a slot's part in the current pose.
  std::pair<float, float> XExtent(const anim::Skeleton& s, const std::string& slotName) {
    const anim::Slot& slot = s.rig().slots[static_cast<size_t>(s.rig().SlotIndex(slotName))];
    ObjectRef part = s.PartObject(slotName);
    const float a = part->TransformPoint({-slot.pivot.x * slot.size.x, 0, 0}).x;
    const float b = part->TransformPoint({(1 - slot.pivot.x) * slot.size.x, 0, 0}).x;
    return {std::min(a, b), std::max(a, b)};
  }
  Ref<EventLog> events;
};

// Lowest and highest world y of the figure's shown parts in its current pose.
std::pair<float, float> YExtent(const anim::Skeleton& s) {
  float low = 1e9f, high = -1e9f;
  for (const anim::Slot& slot : s.rig().slots) {
    ObjectRef part = s.PartObject(slot.name);
    if (!part || !part->ActiveInHierarchy()) continue;
    for (float fx : {0.0f, 1.0f}) {
      for (float fy : {0.0f, 1.0f}) {
        const float y =
            part->TransformPoint({(fx - slot.pivot.x) * slot.size.x, (fy - slot.pivot.y) * slot.size.y, 0}).y;
        low = std::min(low, y);
        high = std::max(high, y);
      }
    }
  }
  return {low, high};
}

// An enemy's model stands 1.0 below its root; its health bar floats 2.0 above the root, a
// boss's 3.5 (bars 0.16 and 0.24 tall). Walking, each figure stands on the ground and its head
// ends just below its bar: close enough to read as its own, never under it.
TEST_F(ShippedFigure, EnemiesReachUpToJustBelowTheirHealthBars) {
  struct Case {
    const char* name;
    bool boss;
  };
  for (Case c : {Case{"Raider", false}, Case{"Runner", false}, Case{"Brute", false}, Case{"Mammoth", true},
                 Case{"Colossus", true}, Case{"Knight", true}}) {
    SCOPED_TRACE(c.name);
    ObjectRef o = Make(std::string("Objects/Enemy/") + c.name, true);
    Ref<anim::Skeleton> figure = o->GetComponent<anim::Skeleton>();
    const float barBottom = 1.0f + (c.boss ? 3.5f - 0.12f : 2.0f - 0.08f);
    float low = 1e9f, high = -1e9f;
    for (int frame = 0; frame < 100; ++frame) {
      Step();
      auto [l, h] = YExtent(*figure);
      low = std::min(low, l);
      high = std::max(high, h);
    }
    EXPECT_NEAR(low, 0, 0.12f);
    EXPECT_LT(high, barBottom);
    EXPECT_GT(high, barBottom - 0.3f);
    engine.Destroy(o);
    Step();
  }
  EXPECT_TRUE(Errors().empty()) << Errors().front();
}

// A character's attack throws part-way in; paced to a weapon quicker than the attack, every
// attack asked for still reaches its throw before the next one starts it again.
TEST_F(ShippedFigure, APacedAttackThrowsEveryTimeItIsAskedFor) {
  for (const std::string name : {"Hunter_0", "Slinger_1", "Warrior_2"}) {
    SCOPED_TRACE(name);
    ObjectRef o = Make("Objects/Player/" + name, true);
    Ref<anim::Animator> animator = o->GetComponent<anim::Animator>();
    animator->SetTriggerPace("isFire", 0.15f);
    Step();
    for (int attack = 0; attack < 10; ++attack) {
      animator->SetTrigger("isFire");
      StepSeconds(0.15);
    }
    EXPECT_EQ(std::count(events->seen.begin(), events->seen.end(), "PlayEffectSound(0)"), 10);
    engine.Destroy(o);
    Step();
  }
  EXPECT_TRUE(Errors().empty()) << Errors().front();
}

// The curtain's halves on a 19.2-unit-wide screen (half width 9.6), played as the stage plays it.
TEST_F(ShippedFigure, CurtainStartsCoveredOpensUncoveredAndClosesCovered) {
  ObjectRef o = Make("GameUI/Stage/Curtain", false);
  Ref<anim::Skeleton> curtain = o->GetComponent<anim::Skeleton>();
  curtain->SetDriven(true);
  auto covered = [&] {
    auto [l0, l1] = XExtent(*curtain, "left");
    auto [r0, r1] = XExtent(*curtain, "right");
    return l0 <= -9.6f && l1 >= r0 && r1 >= 9.6f;
  };
  auto uncovered = [&] {
    return XExtent(*curtain, "left").second <= -9.6f && XExtent(*curtain, "right").first >= 9.6f;
  };
  EXPECT_TRUE(covered());
  ASSERT_TRUE(curtain->SetAnimation(0, "open", false));
  curtain->Advance(0.3f);
  EXPECT_FALSE(covered()) << "parting";
  EXPECT_FALSE(uncovered()) << "parting";
  curtain->Advance(5);
  EXPECT_TRUE(uncovered());
  ASSERT_TRUE(curtain->SetAnimation(0, "close", false));
  curtain->Advance(5);
  EXPECT_TRUE(covered());
  EXPECT_TRUE(Errors().empty()) << Errors().front();
}

struct FigureCase {
  std::string rig;
  std::string trigger;
  std::vector<std::string> events;  // in order, from the trigger's animation
};

void PrintTo(const FigureCase& c, std::ostream* os) {
  *os << c.rig << " " << c.trigger;
}

class Triggered : public ShippedFigure, public ::testing::WithParamInterface<FigureCase> {};

// A trigger the game fires plays its animation with the events where the game needs them,
// then the figure walks again; nothing is an error line.
TEST_P(Triggered, PlaysItsAnimationWithItsEvents) {
  const FigureCase& c = GetParam();
  ObjectRef o = Make(c.rig, true);
  Ref<anim::Animator> animator = o->GetComponent<anim::Animator>();
  Step(2);
  EXPECT_EQ(animator->CurrentState(), "Walk");
  events->seen.clear();
  animator->SetTrigger(c.trigger);
  Step(1);
  EXPECT_NE(animator->CurrentState(), "Walk");
  StepSeconds(1.0);
  std::vector<std::string> got;
  for (const std::string& e : events->seen) {
    if (e != "PlayEffectSound(1)") got.push_back(e);  // footsteps once walking again
  }
  EXPECT_EQ(got, c.events);
  if (c.trigger != "isDead") {
    EXPECT_EQ(animator->CurrentState(), "Walk");
  }
  EXPECT_TRUE(Errors().empty()) << Errors().front();
}

std::vector<FigureCase> Cases() {
  std::vector<FigureCase> out;
  for (const char* c : {"Hunter", "Slinger", "Warrior"}) {
    for (int age = 0; age < 3; ++age) {
      const std::string rig = std::string("Objects/Player/") + c + "_" + std::to_string(age);
      out.push_back({rig, "isFire", {"StartAttack", "PlayEffectSound(0)", "StopAttack"}});
      out.push_back({rig, "isDamage", {"PlayEffectSound(2)"}});
      out.push_back({rig, "isDead", {"PlayEffectSound(2)"}});
    }
  }
  for (const char* e : {"Raider", "Runner", "Brute", "Mammoth", "Colossus", "Knight"}) {
    const std::string rig = std::string("Objects/Enemy/") + e;
    out.push_back({rig, "isAttack", {"PlayEffectSound(0)"}});
    out.push_back({rig, "isDamage", {}});
    out.push_back({rig, "isDead", {}});
  }
  return out;
}

INSTANTIATE_TEST_SUITE_P(Shipped, Triggered, ::testing::ValuesIn(Cases()), [](const auto& info) {
  std::string name = info.param.rig.substr(info.param.rig.rfind('/') + 1) + "_" + info.param.trigger;
  return name;
});

// The building: a hit leaves it cracked; its fall turns the body into the ruin within the
// second before the stage removes it.
TEST_F(ShippedFigure, BuildingsCrackWhenHitAndFallIntoRuin) {
  for (const std::string name : {"StoneAgeArch", "BronzeAgeArch", "MiddleAgeArch"}) {
    const std::string rig = "Objects/Stage/" + name;
    ObjectRef o = Make(rig, true);
    Ref<anim::Skeleton> figure = o->GetComponent<anim::Skeleton>();
    Ref<anim::Animator> animator = o->GetComponent<anim::Animator>();
    Step(1);
    EXPECT_FALSE(figure->PartObject("cracks")->ActiveSelf()) << name;
    animator->SetTrigger("isDamage");
    StepSeconds(1.0);
    EXPECT_EQ(animator->CurrentState(), "Damaged") << name;
    EXPECT_TRUE(figure->PartObject("cracks")->ActiveSelf()) << name;
    animator->SetTrigger("isDestroy");
    StepSeconds(0.99);
    EXPECT_EQ(figure->PartObject("body")->GetComponent<SpriteRenderer>()->Sprite(), rig + "/Ruin") << name;
    EXPECT_TRUE(animator->StateDone()) << name;
  }
  EXPECT_TRUE(Errors().empty()) << Errors().front();
}

}  // namespace
}  // namespace ak
