// The thumb controls, the camera's follow and the decorations, in the stage scene, driven
// by pointer events as a finger or the mouse gives them.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "app/object_names.h"
#include "platform/render/camera.h"
#include "platform/render/material.h"
#include "platform/render/sprite_renderer.h"
#include "platform/render/viewport.h"
#include "platform/ui/image.h"
#include "platform/ui/rect.h"
#include "platform/ui/ui_system.h"
#include "stage/animation_seq.h"
#include "stage/arch_controller.h"
#include "stage/axe_controller.h"
#include "stage/camera_controller.h"
#include "stage/vpad_controller.h"
#include "tests/stage/stage_fixture.h"

namespace ak::test {
namespace {

using Kind = PointerEvent::Kind;

class HudTest : public StageTest {
 protected:
  HudTest() : ui(engine.AddSystem<ui::UiSystem>(engine, nullptr, nullptr)) {}

  Ref<VPadController> Pad() { return VPadController::Instance(); }
  Ref<ui::Rect> PadRect() { return Pad()->object().GetComponent<ui::Rect>(); }
  Vec2 Knob() { return Pad()->vPad->object().GetComponent<ui::Rect>()->AnchoredPosition(); }
  // The pad's centre on screen, reference frame, y down.
  Vec2 PadCentre() { return *ui::RectCentreOnScreen(*PadRect()); }
  Vec2 CentreOf(const char* name) {
    return *ui::RectCentreOnScreen(*engine.Find(name)->GetComponent<ui::Rect>());
  }
  void Send(Kind kind, Vec2 at, int finger = 0) { ui.Dispatch({kind, at, finger}); }
  // Holds the pad fully to the right for `seconds`, then lets go.
  void HoldPadRight(double seconds) {
    const Vec2 c = PadCentre();
    Send(Kind::kDown, c);
    Send(Kind::kMove, {c.x + 1000, c.y});
    StepSeconds(seconds);
    Send(Kind::kUp, {c.x + 1000, c.y});
  }

  ui::UiSystem& ui;
};

struct PadCase {
  const char* name;
  float dx, dy;  // from the pad's centre, in pad widths and heights, y up
  float x, y;    // the expected deflection
};

TEST_F(HudTest, ThePadFollowsThePointerWithinTheUnitCircle) {
  OpenPlaying();
  const Vec2 size = PadRect()->Size();
  const Vec2 c = PadCentre();
  const std::vector<PadCase> cases = {
      {"centre", 0, 0, 0, 0},
      {"a quarter right", 0.25f, 0, 0.5f, 0},
      {"a quarter down", 0, -0.25f, 0, -0.5f},
      {"small and not snapped", 0.02f, 0.01f, 0.04f, 0.02f},
      {"just inside the right edge", 0.475f, 0, 0.95f, 0},
      {"the corner, clamped", 0.4f, 0.4f, 0.70710678f, 0.70710678f},
      {"beyond the right edge", 3, 0, 1, 0},
      {"far to the upper right", 10, 10, 0.70710678f, 0.70710678f},
  };
  for (const PadCase& k : cases) {
    SCOPED_TRACE(k.name);
    Send(Kind::kDown, c);
    Send(Kind::kMove, {c.x + k.dx * size.x, c.y - k.dy * size.y});
    const Vec3 v = Pad()->inputVector;
    EXPECT_NEAR(v.x, k.x, 1e-5f);
    EXPECT_NEAR(v.y, k.y, 1e-5f);
    EXPECT_EQ(v.z, 0);
    EXPECT_LE(std::hypot(v.x, v.y), 1.0f + 1e-6f);
    // The knob rides an ellipse of a third of the pad's width and height.
    EXPECT_NEAR(Knob().x, size.x / 3 * k.x, 1e-3f);
    EXPECT_NEAR(Knob().y, size.y / 3 * k.y, 1e-3f);
    Send(Kind::kUp, {c.x + 5000, c.y});  // released far outside
    EXPECT_EQ(Pad()->inputVector, (Vec3{0, 0, 0}));
    EXPECT_EQ(Knob(), (Vec2{0, 0}));
  }
}

TEST_F(HudTest, APressDeflectsAtOnceAndAFailedConversionCentresThePad) {
  OpenPlaying();
  const Vec2 size = PadRect()->Size();
  const Vec2 c = PadCentre();
  Send(Kind::kDown, {c.x + size.x / 4, c.y});  // a tap, no drag
  EXPECT_NEAR(Pad()->inputVector.x, 0.5f, 1e-5f);

  // A collapsed pad cannot take the point: still held, but centred.
  Pad()->object().SetLocalScale({0, 0});
  Send(Kind::kMove, {c.x + size.x, c.y});
  EXPECT_EQ(Pad()->inputVector, (Vec3{0, 0, 0}));
  EXPECT_EQ(Knob(), (Vec2{0, 0}));
  Pad()->object().SetLocalScale({1, 1});
  Send(Kind::kMove, {c.x, c.y - size.y});
  EXPECT_NEAR(Pad()->inputVector.y, 1, 1e-5f);
  Send(Kind::kUp, {c.x, c.y - size.y});
  EXPECT_EQ(Pad()->inputVector, (Vec3{0, 0, 0}));
}

TEST_F(HudTest, OnThePhoneThePadSteers) {
  engine.settings().Set("platform", "android");
  OpenPlaying();
  const float x = PlayerObject().Position().x;
  HoldPadRight(0.5);
  EXPECT_NEAR(PlayerObject().Position().x - x, tables.chars[0].cSpeed * 0.5f, 0.2f);
}

TEST_F(HudTest, OnTheDesktopThePadAndAttackShowOnceUsedAndThePadSteersWhileHeld) {
  OpenPlaying();
  Ref<ui::Image> padArt = Pad()->vPadBg;
  Ref<ui::Image> attackArt = engine.Find(kAttackBtn)->GetComponent<ui::Image>();
  EXPECT_FALSE(padArt->Enabled());
  EXPECT_FALSE(Pad()->vPad->Enabled());
  EXPECT_FALSE(attackArt->Enabled());
  // The keys steer meanwhile.
  Axis("Horizontal", 1);
  StepSeconds(0.5);
  Axis("Horizontal", 0);
  Step();
  float x = PlayerObject().Position().x;
  EXPECT_GT(x, -3 + 1);

  // A pointer on the pad brings it into view and it steers, left here, against no key.
  const Vec2 c = PadCentre();
  Send(Kind::kDown, c);
  Send(Kind::kMove, {c.x - 1000, c.y});
  EXPECT_TRUE(padArt->Enabled());
  EXPECT_TRUE(Pad()->vPad->Enabled());
  StepSeconds(0.5);
  EXPECT_NEAR(PlayerObject().Position().x - x, -tables.chars[0].cSpeed * 0.5f, 0.2f);
  Send(Kind::kUp, {c.x - 1000, c.y});
  x = PlayerObject().Position().x;
  Step(10);
  EXPECT_EQ(PlayerObject().Position().x, x);  // let go: still, as no key is held
  EXPECT_TRUE(padArt->Enabled());             // and it stays in view

  EXPECT_FALSE(attackArt->Enabled());
  Send(Kind::kDown, CentreOf(kAttackBtn));
  EXPECT_TRUE(attackArt->Enabled());
  Send(Kind::kUp, CentreOf(kAttackBtn));
}

TEST_F(HudTest, OnThePhoneThePadIsFaintAtRestAndClearWhileHeld) {
  engine.settings().Set("platform", "android");
  OpenPlaying();
  Ref<ui::Image> padArt = Pad()->vPadBg;
  Ref<ui::Image> attackArt = engine.Find(kAttackBtn)->GetComponent<ui::Image>();
  ASSERT_TRUE(padArt->Enabled() && attackArt->Enabled());
  EXPECT_LE(padArt->GetColor().a, 0.4f);
  EXPECT_LE(attackArt->GetColor().a, 0.5f);
  Send(Kind::kDown, PadCentre());
  Send(Kind::kDown, CentreOf(kAttackBtn), 1);
  EXPECT_GE(padArt->GetColor().a, 0.75f);
  EXPECT_GE(attackArt->GetColor().a, 0.75f);
  Send(Kind::kUp, PadCentre());
  Send(Kind::kUp, CentreOf(kAttackBtn), 1);
  EXPECT_LE(padArt->GetColor().a, 0.4f);
  EXPECT_LE(attackArt->GetColor().a, 0.5f);
}

// A box in window pixels, y down.
struct WindowBox {
  float left = 1e9f, top = 1e9f, right = -1e9f, bottom = -1e9f;
  void Add(Vec2 p) {
    left = std::min(left, p.x);
    right = std::max(right, p.x);
    top = std::min(top, p.y);
    bottom = std::max(bottom, p.y);
  }
  bool Meets(const WindowBox& o) const {
    return left < o.right && o.left < right && top < o.bottom && o.top < bottom;
  }
};

TEST_F(HudTest, OnThePhoneTheThumbControlsCoverNeitherTheBuildingNorTheFight) {
  // The buildings' own drawings, under the fixture's tables.
  const char* source = std::getenv("AK_SOURCE_DIR");
  ASSERT_TRUE(source) << "run through ctest, which sets AK_SOURCE_DIR";
  engine.resources().SetRoot(std::filesystem::path(source) / "assets");
  engine.resources().AddOverlay(Root());
  engine.settings().Set("platform", "android");
  OpenPlaying();
  Stage()->stageState = StageState::Wait;  // the camera goes only where the test puts it
  SceneObject& cameraObject = *engine.Find("Main Camera");
  const Camera& camera = *cameraObject.GetComponent<Camera>();
  const float startX = cameraObject.Position().x;
  const Boundary& b = Stage()->boundary;
  // Figures stand about two units tall on their middle; the fight fills the lane from a
  // quarter of its height up (its lowest strip is where few stand and none stays).
  const float fightBottom = b.minHeight + 0.25f * (b.maxHeight - b.minHeight) - 1;
  const float fightTop = b.maxHeight + 1;

  struct Fit {
    const char* name;
    int width, height;
  };
  for (Fit fit : {Fit{"16:9", 1920, 1080}, Fit{"20:9", 2400, 1080}}) {
    SCOPED_TRACE(fit.name);
    const Viewport view = FitView(fit.width, fit.height, ViewFit::kExpand);
    std::vector<std::pair<const char*, WindowBox>> thumbs;
    for (const char* name : {kVPad, kAttackBtn}) {
      const Vec2 c = CentreOf(name);
      const Vec2 half = engine.Find(name)->GetComponent<ui::Rect>()->Size() * 0.5f;
      WindowBox box;
      box.Add(view.ReferenceToWindow({c.x - half.x, c.y - half.y}));
      box.Add(view.ReferenceToWindow({c.x + half.x, c.y + half.y}));
      thumbs.emplace_back(name, box);
    }
    for (int age = 0; age < 3; ++age) {
      ArchController::Instance()->SetArchAge(age);
      Step();
      std::vector<float> places = {startX};
      for (float x = b.minWidth + 6; x <= b.maxWidth - 6 + 1e-3f; x += 0.5f) places.push_back(x);
      for (float cx : places) {
        SCOPED_TRACE("age " + std::to_string(age) + ", camera at " + std::to_string(cx));
        cameraObject.SetPosition({cx, cameraObject.Position().y, 0});
        const Affine2 toWindow = camera.WorldToWindow(view);
        // The building as drawn: every part of its age's figure.
        WindowBox building;
        std::vector<Ref<SpriteRenderer>> parts;
        std::function<void(SceneObject&)> collect = [&](SceneObject& o) {
          if (!o.ActiveInHierarchy()) return;
          for (const Ref<SpriteRenderer>& r : o.GetComponents<SpriteRenderer>()) {
            if (r->Visible()) parts.push_back(r);
          }
          for (int i = 0; i < o.ChildCount(); ++i) collect(*o.Child(i));
        };
        collect(*engine.Find("Architecture"));
        ASSERT_GE(parts.size(), 2u);  // its body and its top at least
        for (const Ref<SpriteRenderer>& r : parts) {
          const Vec2 size = r->Size(), pivot = r->Pivot();
          for (float fx : {0.0f, 1.0f}) {
            for (float fy : {0.0f, 1.0f}) {
              Vec3 w = r->object().TransformPoint({(fx - pivot.x) * size.x, (fy - pivot.y) * size.y, 0});
              building.Add(toWindow.Apply({w.x, w.y}));
            }
          }
        }
        WindowBox fight;
        fight.Add(toWindow.Apply({cx - 100, fightTop}));
        fight.Add(toWindow.Apply({cx + 100, fightBottom}));
        for (const auto& [name, box] : thumbs) {
          EXPECT_FALSE(box.Meets(building)) << name << " covers the building";
          EXPECT_FALSE(box.Meets(fight)) << name << " covers the fight";
        }
      }
    }
  }
}

TEST_F(HudTest, KeysLaunchTheSkillAndChooseTheUpgradesAndTheButtonsNameThem) {
  tables.weapons[0].wSuperDelay = 1;
  OpenPlaying();
  struct Caption {
    const char* button;
    const char* text;
  };
  Stage()->SetUpgradePopupEnable(true);
  for (Caption c : {Caption{kSkillBtn, "Q"}, Caption{kPowUpBtn, "1"}, Caption{kHpUpBtn, "2"}}) {
    SCOPED_TRACE(c.button);
    ObjectRef caption = engine.Find(std::string(c.button) + "Key");
    ASSERT_TRUE(caption);
    EXPECT_EQ(caption->GetComponent<ui::Label>()->Text(), c.text);
    // Drawn on its button, inside it.
    const Vec2 at = CentreOf((std::string(c.button) + "Key").c_str());
    const Vec2 button = CentreOf(c.button);
    const Vec2 half = engine.Find(c.button)->GetComponent<ui::Rect>()->Size() * 0.5f;
    EXPECT_LT(std::abs(at.x - button.x), half.x);
    EXPECT_LT(std::abs(at.y - button.y), half.y);
  }
  Stage()->SetUpgradePopupEnable(false);

  Press(Key::kQ);  // still recharging: nothing
  Step(2);
  Release(Key::kQ);
  Step();
  EXPECT_FALSE(Logged("Launch Skill!!"));
  StepSeconds(1);
  Press(Key::kQ);
  Step(2);
  Release(Key::kQ);
  Step();
  EXPECT_EQ(Count("Launch Skill!!"), 1);

  Press(Key::k1);  // no choice is offered: nothing
  Step(2);
  Release(Key::k1);
  Step();
  EXPECT_FALSE(Logged("Selected Power Upgrade"));
  Stage()->SetUpgradePopupEnable(true);
  Press(Key::k1);
  Step(2);
  Release(Key::k1);
  Step();
  EXPECT_EQ(Count("Selected Power Upgrade"), 1);
  EXPECT_FALSE(Stage()->upgradeGroup->ActiveSelf());
  Stage()->SetUpgradePopupEnable(true);
  Press(Key::k2);
  Step(2);
  Release(Key::k2);
  Step();
  EXPECT_EQ(Count("Selected Health Upgrade"), 1);
}

TEST_F(HudTest, OnThePhoneTheButtonsNameNoKeys) {
  engine.settings().Set("platform", "android");
  OpenPlaying();
  for (const char* name : {"SkillBtnKey", "PowUPBtnKey", "HpUPBtnKey"})
    EXPECT_FALSE(engine.Find(name)) << name;
}

TEST_F(HudTest, TheAttackButtonStartsAndStopsTheThrows) {
  OpenPlaying();
  const Vec2 at = CentreOf(kAttackBtn);
  Send(Kind::kDown, at);
  EXPECT_EQ(Player()->playerState, PlayerState::Attack);
  // StartAttack runs first, then the button says so.
  std::vector<std::string> log = Messages();
  auto fire = std::find(log.begin(), log.end(), "Fire Weapon: Spear");
  ASSERT_NE(fire, log.end());
  EXPECT_EQ(log.back(), "Attack!");
  Send(Kind::kUp, {at.x + 2000, at.y});  // the release counts wherever it lands
  EXPECT_EQ(Messages().back(), "Stop Attack");
  EXPECT_NE(Player()->playerState, PlayerState::Attack);

  // When the character may not attack, the press only logs; the release still stops.
  Stage()->stageState = StageState::Wait;
  Send(Kind::kDown, at);
  EXPECT_EQ(Messages().back(), "Attack!");
  EXPECT_NE(Player()->playerState, PlayerState::Attack);
  Send(Kind::kUp, at);
  EXPECT_EQ(Count("Stop Attack"), 2);
  EXPECT_EQ(Count("Fire Weapon: Spear"), 1);
}

TEST_F(HudTest, TwoThumbsSteerAndThrowAtOnce) {
  OpenPlaying();
  const Vec2 c = PadCentre();
  const Vec2 attack = CentreOf(kAttackBtn);
  Send(Kind::kDown, c, 1);
  Send(Kind::kMove, {c.x, c.y + 1000}, 1);
  Send(Kind::kDown, attack, 2);
  EXPECT_EQ(Player()->playerState, PlayerState::Attack);
  Send(Kind::kMove, {attack.x + 40, attack.y}, 2);  // the throwing thumb wanders
  EXPECT_NEAR(Pad()->inputVector.y, -1, 1e-5f);
  Send(Kind::kUp, attack, 2);
  EXPECT_TRUE(Logged("Stop Attack"));
  EXPECT_NEAR(Pad()->inputVector.y, -1, 1e-5f);  // the steering thumb still holds
  Send(Kind::kUp, c, 1);
  EXPECT_EQ(Pad()->inputVector, (Vec3{0, 0, 0}));
}

TEST_F(HudTest, TheButtonsAreOnScreenAndTheThumbControlsLargeAndApart) {
  OpenPlaying();
  Stage()->SetUpgradePopupEnable(true);
  struct Box {
    const char* name;
    float left, top, right, bottom;
  };
  auto box = [&](const char* name) {
    Vec2 c = CentreOf(name);
    Vec2 half = engine.Find(name)->GetComponent<ui::Rect>()->Size() * 0.5f;
    return Box{name, c.x - half.x, c.y - half.y, c.x + half.x, c.y + half.y};
  };
  const std::vector<Box> thumbs = {box(kVPad), box(kAttackBtn)};
  const std::vector<Box> others = {box(kSkillBtn), box("PauseBtn"), box(kPowUpBtn), box(kHpUpBtn),
                                   box("ProfilePanel")};
  for (const Box& o : others) {  // every button lies wholly on the screen
    EXPECT_TRUE(o.left >= 0 && o.top >= 0 && o.right <= 1920 && o.bottom <= 1080) << o.name;
  }
  for (const Box& t : thumbs) {
    SCOPED_TRACE(t.name);
    EXPECT_GE(t.right - t.left, 200);  // a thumb's width on a phone, in reference pixels
    EXPECT_GE(t.left, 0);
    EXPECT_LE(t.bottom, 1080);
    for (const Box& o : others) {
      const bool apart = t.right <= o.left || o.right <= t.left || t.bottom <= o.top || o.bottom <= t.top;
      EXPECT_TRUE(apart) << "overlaps " << o.name;
    }
  }
}

TEST_F(HudTest, TheCameraStartsOverTheCharacterWithinItsBand) {
  OpenPlaying();
  SceneObject& camera = *engine.Find("Main Camera");
  const float x = PlayerObject().Position().x;
  EXPECT_GE(x, -1);
  EXPECT_LE(x, 14);
  EXPECT_FLOAT_EQ(camera.Position().x, x);
  EXPECT_EQ(camera.Position().z, 0);
}

TEST_F(HudTest, ACharacterOutsideTheBandAtTheStartLeavesTheCameraAtItsScenePlace) {
  Open();
  SceneObject& camera = *engine.Find("Main Camera");
  const float y = camera.Position().y;
  camera.SetPosition({2.6f, y, -5});
  PlayerObject().SetPosition({16, 1, 3});
  Step(5);
  EXPECT_EQ(camera.Position(), (Vec3{2.6f, y, -5}));
}

TEST_F(HudTest, TheCameraGlidesAfterTheCharacterOnlyInsideItsBand) {
  OpenPlaying();
  Stage()->stageState = StageState::Wait;  // the character stands where it is put
  SceneObject& camera = *engine.Find("Main Camera");
  Ref<CameraController> follow = camera.GetComponent<CameraController>();
  ASSERT_TRUE(follow);
  const float y = camera.Position().y;
  const float most = CameraController::MaxStep(engine.clock().FixedFrameTime()) + 1e-4f;
  struct Move {
    float to, camera;
  };
  // The stage's width runs from -7 to 20: the band is -1 to 14, edges included. Outside it
  // the camera heads for where it last followed, also when the character leapt past the edge.
  for (Move m :
       std::vector<Move>{{14, 14}, {14.5f, 14}, {13, 13}, {15, 13}, {-1, -1}, {-1.01f, -1}, {5, 5}}) {
    SCOPED_TRACE(m.to);
    PlayerObject().SetPosition({m.to, 3.4f, 5.4f});
    Step();
    EXPECT_FLOAT_EQ(follow->targetX, m.camera);
    for (int frame = 0; frame < 150; ++frame) {
      const float before = camera.Position().x;
      Step();
      EXPECT_LE(std::abs(camera.Position().x - before), most);
    }
    EXPECT_FLOAT_EQ(camera.Position().x, m.camera);
    EXPECT_FLOAT_EQ(camera.Position().y, y);
    EXPECT_EQ(camera.Position().z, 0);
  }
}

// Walking, the view keeps up: it trails the character by about a unit and never jumps.
TEST_F(HudTest, TheCameraKeepsUpWithAWalkingCharacter) {
  OpenPlaying();
  SceneObject& camera = *engine.Find("Main Camera");
  const float most = CameraController::MaxStep(engine.clock().FixedFrameTime()) + 1e-4f;
  Axis("Horizontal", 1);
  float lag = 0;
  for (int frame = 0; frame < 120; ++frame) {
    const float before = camera.Position().x;
    Step();
    EXPECT_LE(std::abs(camera.Position().x - before), most);
    lag = std::max(lag, PlayerObject().Position().x - camera.Position().x);
  }
  EXPECT_GT(PlayerObject().Position().x, 5);
  EXPECT_GT(lag, 0);
  EXPECT_LT(lag, 1.5f);
}

// Flip-books and the axe need only an engine.
class DecorationTest : public TestEngine {
 protected:
  Ref<Animation_seq> Book(const MaterialPtr& material, float fps, std::vector<std::string> frames) {
    ObjectRef o = engine.CreateObject("Book");
    o->AddComponent<SpriteRenderer>("Objects/Own")->SetSharedMaterial(material);
    auto book = o->AddComponent<Animation_seq>();
    book->fps = fps;
    book->frames = std::move(frames);
    return book;
  }
};

TEST_F(DecorationTest, AFlipBookLoopsItsFramesOnTheSharedMaterial) {
  MaterialPtr shared = MakeMaterial("Start");
  Ref<Animation_seq> book = Book(shared, 24, {"F0", "F1", "F2", "F3"});
  std::vector<std::string> shown;
  uint64_t version = shared->Version();
  // Two seconds at 60 frames a second: a change on the first frame, then one every 1/24 s.
  for (int frame = 0; frame < 120; ++frame) {
    Step();
    if (shared->Version() != version) shown.push_back(shared->Texture());
    version = shared->Version();
  }
  ASSERT_GE(shown.size(), 5u);
  EXPECT_EQ(std::vector<std::string>(shown.begin(), shown.begin() + 5),
            (std::vector<std::string>{"F0", "F1", "F2", "F3", "F0"}));
  EXPECT_NEAR(static_cast<double>(shown.size()), 1 + 2 * 24, 1);
  EXPECT_EQ(book->object().GetComponent<SpriteRenderer>()->DrawnTexture(), shared->Texture());
}

TEST_F(DecorationTest, BooksOnOneMaterialOverwriteEachOtherAndOneFrameStays) {
  MaterialPtr shared = MakeMaterial("Start");
  Book(shared, 1, {"Slow"});
  Step();
  EXPECT_EQ(shared->Texture(), "Slow");
  Book(shared, 4, {"Fast"});
  Step();  // the newer book's first frame: it wins
  EXPECT_EQ(shared->Texture(), "Fast");
  Step(59);  // the slow book's second, a frame before the fast one's fourth
  EXPECT_EQ(shared->Texture(), "Slow");
  Step();
  EXPECT_EQ(shared->Texture(), "Fast");
  EXPECT_TRUE(Errors().empty());
}

TEST_F(DecorationTest, AFlipBookWithoutFramesOrRateIsOneErrorAndStaysStill) {
  MaterialPtr shared = MakeMaterial("Start");
  Book(shared, 0, {"F0"});
  Book(shared, 24, {});
  StepSeconds(0.5);
  EXPECT_EQ(shared->Texture(), "Start");
  EXPECT_EQ(Errors().size(), 2u);
}

TEST_F(DecorationTest, TheAxeTurnsTenDegreesAFrameClockwiseOnScreen) {
  ObjectRef axe = engine.CreateObject("Axe");
  axe->AddComponent<AxeController>();
  Step(3);
  EXPECT_NEAR(axe->Rotation(), -30, 1e-4f);
  // Clockwise with y up: a point to the right of the axe swings downwards.
  Vec3 tip = axe->TransformPoint({1, 0, 0});
  EXPECT_NEAR(tip.x, std::cos(-30 * 3.14159265f / 180), 1e-5f);
  EXPECT_LT(tip.y, 0);
  Step(33);  // a full turn after 36 frames
  EXPECT_NEAR(std::remainder(axe->Rotation(), 360.0f), 0, 1e-3f);
  axe->SetActive(false);
  const float held = axe->Rotation();
  Step(5);
  EXPECT_EQ(axe->Rotation(), held);
}

}  // namespace
}  // namespace ak::test
