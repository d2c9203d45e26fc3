// The thumb controls, the camera's follow and the decorations, in the stage scene, driven
// by pointer events as a finger or the mouse gives them.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "platform/render/material.h"
#include "platform/render/sprite_renderer.h"
#include "platform/ui/rect.h"
#include "platform/ui/ui_system.h"
#include "stage/animation_seq.h"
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

  Ref<VPadController> Pad() { return Singleton<VPadController>::Instance(); }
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

TEST_F(HudTest, OnTheDesktopThePadDoesNotSteer) {
  OpenPlaying();
  const float x = PlayerObject().Position().x;
  HoldPadRight(0.5);
  EXPECT_EQ(PlayerObject().Position().x, x);
  EXPECT_EQ(Pad()->inputVector, (Vec3{0, 0, 0}));  // released after the hold
}

TEST_F(HudTest, TheAttackButtonStartsAndStopsTheThrows) {
  OpenPlaying();
  const Vec2 at = CentreOf("AttackBtn");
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
  const Vec2 attack = CentreOf("AttackBtn");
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
  const std::vector<Box> thumbs = {box("VPad"), box("AttackBtn")};
  const std::vector<Box> others = {box("SkillBtn"), box("PauseBtn"), box("PowUPBtn"), box("HpUPBtn"),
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
