// The SDL path, on SDL's dummy video driver: events pushed into SDL's queue come out as
// keys, axes and pointers in the next frame.
#include <SDL.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "platform/input/input_system.h"
#include "tests/support/test_engine.h"

namespace ak {
namespace {

// Each test starts and stops SDL for itself, so events left in the queue by one test cannot reach
// the next. The window's 960 by 540 size matters to the touch test.
class SdlInputTest : public test::TestEngine {
 protected:
  void SetUp() override {
    // SDL picks its video driver during SDL_Init, so the variable has to be set first. The final 1
    // replaces a value already in the environment.
    setenv("SDL_VIDEODRIVER", "dummy", 1);
    ASSERT_EQ(SDL_Init(SDL_INIT_VIDEO), 0) << SDL_GetError();
    window = SDL_CreateWindow("input test", 0, 0, 960, 540, 0);
    ASSERT_NE(window, nullptr) << SDL_GetError();
  }
  // The window goes before SDL itself. The engine and its InputSystem are members, destroyed after
  // TearDown, so their destructors run when SDL has already shut down.
  void TearDown() override {
    SDL_DestroyWindow(window);
    SDL_Quit();
  }

  // SDL_PushEvent copies the event and returns 1 when it was queued; 0 means a filter dropped it
  // and a negative value is an error.
  void Push(SDL_Event e) { ASSERT_EQ(SDL_PushEvent(&e), 1) << SDL_GetError(); }
  // This name hides ak::Key inside the fixture, which is why the tests spell the enum with its
  // namespace. Just the scancode is filled in, so the mapping has to work from that and not from
  // the keycode.
  void Key(Uint32 type, SDL_Scancode code) {
    SDL_Event e{};
    e.type = type;
    e.key.keysym.scancode = code;
    Push(e);
  }
  void Button(Uint32 type, SDL_GameControllerButton button) {
    SDL_Event e{};
    e.type = type;
    e.cbutton.button = static_cast<Uint8>(button);
    Push(e);
  }
  // SDL's stick values run from -32768 to 32767, with positive y pointing down.
  void Stick(SDL_GameControllerAxis axis, Sint16 value) {
    SDL_Event e{};
    e.type = SDL_CONTROLLERAXISMOTION;
    e.caxis.axis = static_cast<Uint8>(axis);
    e.caxis.value = value;
    Push(e);
  }

  SDL_Window* window = nullptr;
  // Runs while the fixture is constructed, before SetUp, so the system is created when SDL is not
  // yet initialised.
  InputSystem& input = engine.AddSystem<InputSystem>(engine);
};

// Android's back button arrives as the AC_BACK scancode and acts as Escape. Releasing A leaves it
// held, so the keys are tracked separately.
TEST_F(SdlInputTest, KeyboardKeysAndAndroidBack) {
  Key(SDL_KEYDOWN, SDL_SCANCODE_A);
  Key(SDL_KEYDOWN, SDL_SCANCODE_AC_BACK);
  Step();
  EXPECT_TRUE(input.GetKeyDown(ak::Key::kA));
  EXPECT_TRUE(input.GetKeyDown(ak::Key::kEscape));
  EXPECT_EQ(input.GetAxis("Horizontal"), -1);
  Key(SDL_KEYUP, SDL_SCANCODE_A);
  Step();
  EXPECT_TRUE(input.GetKeyUp(ak::Key::kA));
  EXPECT_FALSE(input.GetKey(ak::Key::kA));
  EXPECT_TRUE(input.GetKey(ak::Key::kEscape));
  EXPECT_EQ(input.GetAxis("Horizontal"), 0);
}

TEST_F(SdlInputTest, AKeyHeldByTwoSourcesStaysHeldUntilBothLetGo) {
  Key(SDL_KEYDOWN, SDL_SCANCODE_SPACE);
  Step();
  // The pad's A button also means Space. It is queued ahead of the keyboard's release, so the key
  // passes from one source to the other without a moment unheld, and neither edge may appear.
  Button(SDL_CONTROLLERBUTTONDOWN, SDL_CONTROLLER_BUTTON_A);
  Key(SDL_KEYUP, SDL_SCANCODE_SPACE);
  Step();
  EXPECT_TRUE(input.GetKey(ak::Key::kSpace));
  EXPECT_FALSE(input.GetKeyDown(ak::Key::kSpace));
  EXPECT_FALSE(input.GetKeyUp(ak::Key::kSpace));
  Button(SDL_CONTROLLERBUTTONUP, SDL_CONTROLLER_BUTTON_A);
  Step();
  EXPECT_TRUE(input.GetKeyUp(ak::Key::kSpace));
}

// Full deflection, 32767, gives 1. Half deflection gives about 0.5 and not a smaller number, so
// values outside the dead zone are not rescaled. The vertical sign is flipped, because pushing up
// is negative in SDL and positive here.
TEST_F(SdlInputTest, GamepadStickDrivesTheAxesAndStartPauses) {
  Stick(SDL_CONTROLLER_AXIS_LEFTX, 32767);
  Stick(SDL_CONTROLLER_AXIS_LEFTY, -16384);  // pushed up
  Button(SDL_CONTROLLERBUTTONDOWN, SDL_CONTROLLER_BUTTON_START);
  Step();
  EXPECT_FLOAT_EQ(input.GetAxis("Horizontal"), 1.0f);
  EXPECT_NEAR(input.GetAxis("Vertical"), 0.5f, 1e-4);
  EXPECT_TRUE(input.GetKeyDown(ak::Key::kEscape));
  // 3000 of 32767 is about 0.09. The exact comparison with 0 below shows that such a value is
  // dropped and not just made small.
  Stick(SDL_CONTROLLER_AXIS_LEFTX, 3000);  // inside the dead zone
  Step();
  EXPECT_EQ(input.GetAxis("Horizontal"), 0);
}

TEST_F(SdlInputTest, TheStagesKeysComeFromTheKeyboardAndTheGamepad) {
  struct Case {
    SDL_Scancode code;
    SDL_GameControllerButton button;
    ak::Key key;
  };
  // Every press and release gets its own frame so that its edge can be seen. The keyboard has to
  // let go before the button is pressed, or the second press would give no down edge.
  for (Case c : {Case{SDL_SCANCODE_Q, SDL_CONTROLLER_BUTTON_X, ak::Key::kQ},
                 Case{SDL_SCANCODE_1, SDL_CONTROLLER_BUTTON_LEFTSHOULDER, ak::Key::k1},
                 Case{SDL_SCANCODE_KP_2, SDL_CONTROLLER_BUTTON_RIGHTSHOULDER, ak::Key::k2}}) {
    SCOPED_TRACE(std::string(ak::KeyName(c.key)));
    Key(SDL_KEYDOWN, c.code);
    Step();
    EXPECT_TRUE(input.GetKeyDown(c.key));
    Key(SDL_KEYUP, c.code);
    Step();
    EXPECT_TRUE(input.GetKeyUp(c.key));
    Button(SDL_CONTROLLERBUTTONDOWN, c.button);
    Step();
    EXPECT_TRUE(input.GetKeyDown(c.key));
    Button(SDL_CONTROLLERBUTTONUP, c.button);
    Step();
    EXPECT_FALSE(input.GetKey(c.key));
  }
}

// The mouse gives window pixels, so (100, 50) doubles to (200, 100). Touch gives fractions of the
// window: 0.5 of 960 is 480 and 0.25 of 540 is 135, which double to (960, 270). The window ID is
// what links the finger to that size. The mouse reports id 0 and finger 2 reports id 3.
TEST_F(SdlInputTest, MouseAndTouchBecomeReferencePointers) {
  input.SetWindowToReference([](float x, float y) { return Vec2{x * 2, y * 2}; });
  SDL_Event down{};
  down.type = SDL_MOUSEBUTTONDOWN;
  down.button.button = SDL_BUTTON_LEFT;
  down.button.x = 100;
  down.button.y = 50;
  Push(down);
  SDL_Event hover{};
  hover.type = SDL_MOUSEMOTION;  // no button held: not a drag
  hover.motion.x = 120;
  Push(hover);
  SDL_Event finger{};
  finger.type = SDL_FINGERDOWN;
  finger.tfinger.touchId = 7;
  finger.tfinger.fingerId = 2;
  finger.tfinger.windowID = SDL_GetWindowID(window);
  finger.tfinger.x = 0.5f;
  finger.tfinger.y = 0.25f;
  Push(finger);
  Step();
  const auto& p = input.PointerEvents();
  ASSERT_EQ(p.size(), 2u);
  EXPECT_EQ(p[0].kind, PointerEvent::Kind::kDown);
  EXPECT_EQ(p[0].position, (Vec2{200, 100}));
  EXPECT_EQ(p[0].id, 0);
  EXPECT_EQ(p[1].kind, PointerEvent::Kind::kDown);
  EXPECT_EQ(p[1].position, (Vec2{960, 270}));
  EXPECT_EQ(p[1].id, 3);
  Step();
  EXPECT_TRUE(input.PointerEvents().empty());
}

// No key-up is pushed for Right; its release comes from the focus event alone.
TEST_F(SdlInputTest, LosingTheFocusReleasesTheKeyboard) {
  Key(SDL_KEYDOWN, SDL_SCANCODE_RIGHT);
  Button(SDL_CONTROLLERBUTTONDOWN, SDL_CONTROLLER_BUTTON_A);
  Step();
  SDL_Event lost{};
  lost.type = SDL_WINDOWEVENT;
  lost.window.event = SDL_WINDOWEVENT_FOCUS_LOST;
  Push(lost);
  Step();
  EXPECT_TRUE(input.GetKeyUp(ak::Key::kRight));
  EXPECT_EQ(input.GetAxis("Horizontal"), 0);
  EXPECT_TRUE(input.GetKey(ak::Key::kSpace));  // the pad is not the keyboard
}

TEST_F(SdlInputTest, ClosingTheWindowQuits) {
  SDL_Event quit{};
  quit.type = SDL_QUIT;
  Push(quit);
  // The queued quit has no effect until a frame reads SDL's queue.
  EXPECT_FALSE(engine.QuitRequested());
  Step();
  EXPECT_TRUE(engine.QuitRequested());
}

}  // namespace
}  // namespace ak
