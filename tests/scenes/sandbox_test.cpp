#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

#include "platform/input/input_system.h"
#include "platform/render/render_system.h"
#include "platform/ui/slider.h"
#include "program/presentation.h"
#include "scenes/scenes.h"
#include "tests/support/test_engine.h"

namespace ak {
namespace {

class SandboxTest : public test::TestEngine {
 protected:
  SandboxTest() {
    const char* source = std::getenv("AK_SOURCE_DIR");
    engine.resources().SetRoot(std::filesystem::path(source ? source : ".") / "assets");
    CommandLine options;
    options.headless = true;
    InstallPresentation(engine, options);
    RegisterScenes(engine);
  }
};

// The whole presentation stack at once: scripted pointers through the UI, figures on the
// physics, a sound, and the frame drawn.
TEST_F(SandboxTest, ClicksDragsAndTouchesWork) {
  ASSERT_TRUE(engine.scenes().LoadNow("Sandbox"));
  auto script = ParseInputScript(
      "0.5 click SoundButton\n"
      "0.7 click LockedButton\n"
      "0.9 pointer-down 80 205\n"
      "1.0 pointer-move 620 205\n"
      "1.1 pointer-up 1500 900\n");
  ASSERT_TRUE(script);
  engine.GetSystem<InputSystem>()->SetScript(std::move(script.value()));
  StepSeconds(3);
  EXPECT_EQ(Count("Sandbox: click 1"), 1);
  EXPECT_FALSE(Logged("Sandbox: click 2"));  // the locked button does nothing
  EXPECT_FLOAT_EQ(engine.Find("SpeedSlider")->GetComponent<ui::Slider>()->Value(), 3);
  // At full speed the first two meet well within the time.
  EXPECT_TRUE(Logged("Sandbox: WalkerA bumps into WalkerB"));
  EXPECT_TRUE(Logged("Sandbox: WalkerB bumps into WalkerA"));
  EXPECT_TRUE(Errors().empty()) << Errors().front();
  RenderSystem* render = engine.GetSystem<RenderSystem>();
  ASSERT_TRUE(render && render->Ready());
  // A headless run draws only for screenshots; this frame is drawn on purpose.
  render->DrawFrame();
  EXPECT_GT(render->Textures()->Count(), 5u);
}

}  // namespace
}  // namespace ak
