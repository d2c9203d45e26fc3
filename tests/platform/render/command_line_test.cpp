/*
 * Feeds argument lists to ParseCommandLine and checks what it makes of the window, fullscreen and
 * screenshot options. One table separates accepted lists from those refused with an exit code and
 * a message; a further test reads the parsed values back.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/core/command_line.h"

namespace ak {
namespace {

struct ArgsCase {
  std::vector<std::string> args;
  int exitCode;  // 0 with options parsed, else the exit code
};

ParsedCommandLine Parse(const std::vector<std::string>& args) {
  // The program name fills argv[0], as in a real start. The other pointers borrow from args, which
  // outlives the call.
  std::vector<const char*> argv{"agekeeper"};
  for (const auto& a : args) argv.push_back(a.c_str());
  return ParseCommandLine(static_cast<int>(argv.size()), argv.data());
}

class DisplayOptions : public ::testing::TestWithParam<ArgsCase> {};

TEST_P(DisplayOptions, AcceptedOrExitTwo) {
  ParsedCommandLine p = Parse(GetParam().args);
  if (GetParam().exitCode == 0) {
    EXPECT_TRUE(p.options.has_value()) << p.output;
  } else {
    EXPECT_FALSE(p.options.has_value());
    EXPECT_EQ(p.exitCode, GetParam().exitCode);
    EXPECT_NE(p.output.find("agekeeper:"), std::string::npos);
  }
}

// Refusal is not only about form: "8x8" is a well-formed size but is turned down, and
// "--screenshot-every" needs a directory beside it.
INSTANTIATE_TEST_SUITE_P(
    Cases, DisplayOptions,
    ::testing::Values(ArgsCase{{"--window", "1280x720"}, 0}, ArgsCase{{"--fullscreen"}, 0},
                      ArgsCase{{"--screenshot-every", "0.5", "--screenshot-dir", "shots"}, 0},
                      ArgsCase{{"--window", "12x"}, 2}, ArgsCase{{"--window", "1280"}, 2},
                      ArgsCase{{"--window", "1280x720x3"}, 2}, ArgsCase{{"--window", "8x8"}, 2},
                      ArgsCase{{"--window", "axb"}, 2}, ArgsCase{{"--screenshot-every", "1"}, 2},
                      ArgsCase{{"--screenshot-every", "-1", "--screenshot-dir", "shots"}, 2}));

TEST(DisplayOptionValues, AreParsed) {
  ParsedCommandLine p =
      Parse({"--window", "800x450", "--fullscreen", "--screenshot-every", "2", "--screenshot-dir", "d"});
  ASSERT_TRUE(p.options);
  ASSERT_TRUE(p.options->window);
  EXPECT_EQ(p.options->window->first, 800);
  EXPECT_EQ(p.options->window->second, 450);
  EXPECT_TRUE(p.options->fullscreen);
  EXPECT_EQ(p.options->screenshotEvery, 2);
  EXPECT_EQ(p.options->screenshotDir, "d");
  // An empty command line is accepted, with the window size left unset rather than defaulted.
  EXPECT_FALSE(Parse({}).options->window);
}

}  // namespace
}  // namespace ak
