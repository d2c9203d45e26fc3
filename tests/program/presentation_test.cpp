/*
 * Checks how the draw_threads setting reaches the render system: each case puts a text into the
 * engine's settings, installs the presentation headless and reads the thread count back from the
 * render system's options. A refused text leaves the count at 0 and logs one error that quotes it.
 */
#include <gtest/gtest.h>

#include <string>

#include "platform/render/render_system.h"
#include "program/presentation.h"
#include "tests/support/test_engine.h"

namespace ak::test {
namespace {

struct ThreadsCase {
  const char* value;  // null: not set
  int threads;
  bool error;
};

class DrawThreadsSetting : public TestEngine, public ::testing::WithParamInterface<ThreadsCase> {};

TEST_P(DrawThreadsSetting, IsReadOrRefusedWithAReason) {
  const ThreadsCase& c = GetParam();
  if (c.value) engine.settings().Set("draw_threads", c.value);
  CommandLine options;
  options.headless = true;
  InstallPresentation(engine, options);
  RenderSystem* render = engine.GetSystem<RenderSystem>();
  ASSERT_NE(render, nullptr);
  EXPECT_EQ(render->Options().drawThreads, c.threads);
  auto errors = Errors();
  if (c.error) {
    // A case that expects an error must have a value, because the message is built from it.
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_NE(errors[0].find("draw_threads: \"" + std::string(c.value) + "\""), std::string::npos)
        << errors[0];
  } else {
    EXPECT_TRUE(errors.empty());
  }
}

// "0" and the refused texts all end at 0 threads, so only the error flag tells them apart.
INSTANTIATE_TEST_SUITE_P(Values, DrawThreadsSetting,
                         ::testing::Values(ThreadsCase{nullptr, 0, false}, ThreadsCase{"3", 3, false},
                                           ThreadsCase{"0", 0, false}, ThreadsCase{"-1", 0, true},
                                           ThreadsCase{"65", 0, true}, ThreadsCase{"two", 0, true},
                                           ThreadsCase{"2x", 0, true}));

}  // namespace
}  // namespace ak::test
