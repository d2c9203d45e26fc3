/*
 * Plays timed text scripts into an InputSystem and checks what it reports after each frame: key
 * edges, held keys, axes, pointer events and error lines. A test parses its script through the
 * fixture, runs frames, then reads the system's state. That state describes the latest frame, so
 * the number of frames run before a check is part of what is checked. One test reads the same
 * state from a component through the static facade, and the last one uses the facade with no
 * InputSystem added.
 */
#include "platform/input/input_system.h"

#include <gtest/gtest.h>

#include <map>
#include <string>

#include "tests/support/test_engine.h"

namespace ak {
namespace {

class InputSystemTest : public test::TestEngine {
 protected:
  InputSystemTest() : input(engine.AddSystem<InputSystem>(engine)) {}

  // Frames run at 1/60 s; frame n starts at n/60 s.
  void Script(const std::string& text) {
    // ASSERT_TRUE leaves this helper but not the calling test, and it needs a function returning
    // void. After a parse error the test therefore goes on without the new script.
    auto r = ParseInputScript(text);
    ASSERT_TRUE(r) << r.error().message;
    input.SetScript(std::move(r.value()));
  }
  std::string KeyState(Key k) const {
    // The flags are joined rather than chosen between, because more than one can be set: a press
    // reads "down held", and a press and release within one frame would read "down up".
    return std::string(input.GetKeyDown(k) ? "down " : "") + (input.GetKey(k) ? "held" : "") +
           (input.GetKeyUp(k) ? "up" : "");
  }

  InputSystem& input;
};

TEST_F(InputSystemTest, KeysAreDownOnceHeldWhilePressedAndUpOnce) {
  Script("0 key-down Space\n0.05 key-up Space\n");
  std::vector<std::string> seen;
  for (int i = 0; i < 5; ++i) {
    Step();
    seen.push_back(KeyState(Key::kSpace));
  }
  // The release at 0.05 s applies in the frame starting at 3/60 s = 0.05 s.
  EXPECT_EQ(seen, (std::vector<std::string>{"down held", "held", "held", "up", ""}));
  EXPECT_EQ(KeyState(Key::kEscape), "");
}

// An event waits for the first frame starting at or after its time. 0.02 s lies between 1/60
// (about 0.0167) and 2/60 (about 0.0333), so the third frame takes it.
TEST_F(InputSystemTest, EventsApplyAtTheFirstFrameReachingTheirTime) {
  Script("0.02 key-down Escape\n");
  Step();  // starts at 0
  EXPECT_FALSE(input.GetKey(Key::kEscape));
  Step();  // starts at 1/60 < 0.02
  EXPECT_FALSE(input.GetKey(Key::kEscape));
  Step();  // starts at 2/60 >= 0.02
  EXPECT_TRUE(input.GetKeyDown(Key::kEscape));
  EXPECT_TRUE(input.ScriptFinished());
}

// The down and up edges are kept apart from the held state, so a tap shorter than a frame is not
// lost even though the key ends the frame released.
TEST_F(InputSystemTest, PressAndReleaseInOneFrameAreBothSeen) {
  Script("0 key-down D\n0 key-up D\n");
  Step();
  EXPECT_TRUE(input.GetKeyDown(Key::kD));
  EXPECT_TRUE(input.GetKeyUp(Key::kD));
  EXPECT_FALSE(input.GetKey(Key::kD));
}

TEST_F(InputSystemTest, AxesFollowArrowsAndWasd) {
  struct Case {
    std::vector<const char*> keys;
    float horizontal, vertical;
  };
  // Opposite directions cancel, so Left with Right gives 0. Two keys for the same direction do not
  // add up, so Right with D gives 1, not 2.
  const std::vector<Case> cases = {
      {{}, 0, 0},        {{"Right"}, 1, 0},         {{"D"}, 1, 0},
      {{"Left"}, -1, 0}, {{"A", "Up"}, -1, 1},      {{"W", "Down"}, 0, 0},
      {{"S"}, 0, -1},    {{"Left", "Right"}, 0, 0}, {{"Right", "D", "Down"}, 1, -1},
  };
  for (const auto& c : cases) {
    std::string text, release;
    // The cases share one engine whose clock keeps running. Presses stamped 0 are already due and
    // apply in the next frame. Releases must be timed from now: 1.5 frames ahead falls after the
    // pressing frame and within the two that follow, and the half keeps it off a frame boundary.
    double t = engine.clock().Time();
    for (const char* k : c.keys) {
      text += std::string("0 key-down ") + k + "\n";
      release += std::to_string(t + 1.5 / 60) + " key-up " + k + "\n";
    }
    Script(text + release);
    Step();
    std::string label = ::testing::PrintToString(c.keys);
    EXPECT_EQ(input.GetAxis("Horizontal"), c.horizontal) << label;
    EXPECT_EQ(input.GetAxis("Vertical"), c.vertical) << label;
    Step(2);
    EXPECT_EQ(input.GetAxis("Horizontal"), 0) << label;
    EXPECT_EQ(input.GetAxis("Vertical"), 0) << label;
  }
  // An axis name that is neither built in nor scripted reads as 0.
  EXPECT_EQ(input.GetAxis("Jump"), 0);
}

// The source with the larger magnitude wins and the sources are not summed: 0.5 against a held
// Left gives -1, not -0.5. The scripted value keeps changing underneath while the key covers it.
TEST_F(InputSystemTest, ScriptedAxisHoldsUntilChangedAndTheStrongestSourceWins) {
  Script(
      "0 axis Horizontal 0.5\n0 axis Vertical -0.75\n0.1 key-down Left\n0.2 axis Horizontal -0.25\n"
      "0.3 key-up Left\n");
  Step();
  EXPECT_FLOAT_EQ(input.GetAxis("Horizontal"), 0.5f);
  EXPECT_FLOAT_EQ(input.GetAxis("Vertical"), -0.75f);
  Step(5);  // up to the frame starting at 5/60 s
  EXPECT_FLOAT_EQ(input.GetAxis("Horizontal"), 0.5f);
  Step();
  EXPECT_FLOAT_EQ(input.GetAxis("Horizontal"), -1.0f);  // the held key beats 0.5
  Step(7);                                              // 0.2 s: the script says -0.25, the key still -1
  EXPECT_FLOAT_EQ(input.GetAxis("Horizontal"), -1.0f);
  Step(6);  // 0.3 s: the key is up, the last scripted value holds
  EXPECT_FLOAT_EQ(input.GetAxis("Horizontal"), -0.25f);
  EXPECT_FLOAT_EQ(input.GetAxis("Vertical"), -0.75f);
}

// The list holds one frame's events in script order. Down and move share frame 0, frame 1 has
// none, and the release at 0.02 s arrives in frame 2.
TEST_F(InputSystemTest, ScriptedPointersAreThisFramesOnly) {
  Script("0 pointer-down 10 20\n0 pointer-move 15 25\n0.02 pointer-up 30 40\n");
  Step();
  ASSERT_EQ(input.PointerEvents().size(), 2u);
  EXPECT_EQ(input.PointerEvents()[0].kind, PointerEvent::Kind::kDown);
  EXPECT_EQ(input.PointerEvents()[0].position, (Vec2{10, 20}));
  EXPECT_EQ(input.PointerEvents()[1].kind, PointerEvent::Kind::kMove);
  Step();
  EXPECT_TRUE(input.PointerEvents().empty());
  Step();
  ASSERT_EQ(input.PointerEvents().size(), 1u);
  EXPECT_EQ(input.PointerEvents()[0].kind, PointerEvent::Kind::kUp);
  EXPECT_EQ(input.PointerEvents()[0].position, (Vec2{30, 40}));
}

TEST_F(InputSystemTest, ClickPressesAtTheResolvedCentreAndReleasesNextFrame) {
  std::map<std::string, Vec2, std::less<>> centres = {{"StartBtn", {960, 540}}};
  // The resolver turns an object's name into the point to press, and nullopt means there is no
  // such object. It refers to the local map, so frames that may call it have to run within this
  // test.
  input.SetClickResolver([&](std::string_view name) -> std::optional<Vec2> {
    auto it = centres.find(name);
    if (it == centres.end()) return std::nullopt;
    return it->second;
  });
  Script("0 click StartBtn\n0.1 click Missing\n");
  Step();
  ASSERT_EQ(input.PointerEvents().size(), 1u);
  EXPECT_EQ(input.PointerEvents()[0].kind, PointerEvent::Kind::kDown);
  EXPECT_EQ(input.PointerEvents()[0].position, (Vec2{960, 540}));
  // The second click is still to come, so the script is unfinished although the first press has
  // been delivered.
  EXPECT_FALSE(input.ScriptFinished());
  Step();
  ASSERT_EQ(input.PointerEvents().size(), 1u);
  EXPECT_EQ(input.PointerEvents()[0].kind, PointerEvent::Kind::kUp);
  EXPECT_EQ(input.PointerEvents()[0].position, (Vec2{960, 540}));
  Step();
  EXPECT_TRUE(input.PointerEvents().empty());
  EXPECT_TRUE(Errors().empty());

  // Three frames have run, the last starting at 2/60 s, so this carries the clock past the click
  // at 0.1 s. A name that does not resolve gives neither press nor release, and the error names
  // the script line.
  StepSeconds(0.1);
  EXPECT_TRUE(input.PointerEvents().empty());
  EXPECT_EQ(Errors(),
            (std::vector<std::string>{"input script line 2: click: no active object named \"Missing\" "
                                      "with a rectangle"}));
}

TEST_F(InputSystemTest, ClickWithoutAResolverIsAnErrorLine) {
  Script("0 click StartBtn\n");
  // The second frame shows that the failed click is reported once and not retried.
  Step(2);
  EXPECT_TRUE(input.PointerEvents().empty());
  EXPECT_EQ(Errors().size(), 1u);
}

TEST_F(InputSystemTest, GameCodeReadsThroughTheFacade) {
  struct Reader : Component {
    std::vector<std::pair<bool, float>>* seen = nullptr;
    // The readings show that input is updated before components run: the press due in frame 0 is
    // already visible in the component's first OnFrame, and in the second one only the held state
    // is left.
    void OnFrame() override {
      seen->emplace_back(Input::GetKeyDown(Key::kSpace), Input::GetAxis("Horizontal"));
    }
  };
  std::vector<std::pair<bool, float>> seen;
  engine.CreateObject("Reader")->AddComponent<Reader>()->seen = &seen;
  Script("0 key-down Space\n0 key-down Right\n");
  Step(2);
  ASSERT_EQ(seen.size(), 2u);
  EXPECT_EQ(seen[0], std::make_pair(true, 1.0f));
  EXPECT_EQ(seen[1], std::make_pair(false, 1.0f));
}

TEST(InputFacade, WithoutAnInputSystemNothingIsPressed) {
  Engine engine;
  EXPECT_FALSE(Input::GetKey(Key::kSpace));
  EXPECT_FALSE(Input::GetKeyDown(Key::kEscape));
  EXPECT_EQ(Input::GetAxis("Horizontal"), 0);
}

}  // namespace
}  // namespace ak
