// Input a program pushes reaches the game in the next input phase, as a device's would.
#include <gtest/gtest.h>

#include "platform/input/input_system.h"
#include "tests/support/test_engine.h"

namespace ak {
namespace {

class PushedInput : public test::TestEngine {
 protected:
  InputSystem& input = engine.AddSystem<InputSystem>(engine);
};

TEST_F(PushedInput, ArrivesInTheNextInputPhaseWithItsFinger) {
  ScriptedInput touch;
  touch.kind = ScriptedInput::Kind::kPointerDown;
  touch.position = {100, 200};
  touch.pointer = 2;
  ScriptedInput space;
  space.kind = ScriptedInput::Kind::kKeyDown;
  space.key = Key::kSpace;
  input.Push(touch);
  input.Push(space);
  EXPECT_TRUE(input.PointerEvents().empty());
  EXPECT_FALSE(input.GetKey(Key::kSpace));

  Step();
  ASSERT_EQ(input.PointerEvents().size(), 1u);
  EXPECT_EQ(input.PointerEvents()[0].id, 2);
  EXPECT_EQ(input.PointerEvents()[0].position.x, 100);
  EXPECT_TRUE(input.GetKeyDown(Key::kSpace));

  // Applied once: the press stays held, the touch is not repeated.
  Step();
  EXPECT_TRUE(input.PointerEvents().empty());
  EXPECT_TRUE(input.GetKey(Key::kSpace));
  EXPECT_FALSE(input.GetKeyDown(Key::kSpace));
}

}  // namespace
}  // namespace ak
