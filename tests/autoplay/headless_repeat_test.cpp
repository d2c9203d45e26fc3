// Headless runs against a real game server play the same however fast the machine and the
// server are: a frame waits for the answers in flight, so each arrives on the frame after
// its request, and one seed, the tables, the input and the answers make one log.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "tests/autoplay/quick_tables.h"
#include "tests/data/game_server.h"
#include "tests/support/log_file.h"
#include "tests/support/run_game.h"

namespace ak {
namespace {

namespace fs = std::filesystem;

fs::path ShippedTables() {
  const char* source = std::getenv("AK_SOURCE_DIR");
  return fs::path(source ? source : ".") / "assets" / "Data";
}

std::string Bytes(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

int64_t FrameOf(const test::LogLine& line) {
  return std::stoll(line.text.substr(0, line.text.find('\t')));
}

class HeadlessRepeat : public ::testing::Test {
 protected:
  void SetUp() override {
    dir = fs::temp_directory_path() / ("ak-headless-repeat-" + std::to_string(::getpid()));
    test::WriteQuickTables(dir / "Data", {25, 12, 5000}, {25, 12, 5000});
  }
  void TearDown() override {
    if (!getenv("KEEP")) fs::remove_all(dir);
  }

  // One course against a game server of its own, fresh, so both courses get the same answers.
  fs::path Course(const std::string& name, std::vector<std::string> options) {
    test::GameServer server{ShippedTables()};
    // A data folder of its own, so no run kept by another course is sent along.
    ::setenv("XDG_DATA_HOME", (dir / name / "home").c_str(), 1);
    const fs::path log = dir / (name + ".log");
    std::vector<std::string> args{"--headless", "--seed",         "11",         "--data",    dir.string(),
                                  "--server",   server.BaseUrl(), "--log-file", log.string()};
    args.insert(args.end(), options.begin(), options.end());
    EXPECT_EQ(test::RunWith(args), 0) << name;
    return log;
  }

  fs::path dir;
};

class HeadlessAutoplay : public HeadlessRepeat, public ::testing::WithParamInterface<const char*> {};

TEST_P(HeadlessAutoplay, TwoCoursesWithOneSeedWriteTheSameLog) {
  const std::vector<std::string> autoplay{"--seconds", "300",        "--autoplay", "--runs",
                                          "2",         "--platform", GetParam()};
  const fs::path first = Course("first", autoplay);
  const fs::path second = Course("second", autoplay);
  const std::string log = Bytes(first);
  ASSERT_NE(log.find("Autoplay: run 2 is back at the ready scene"), std::string::npos) << "both runs played";
  EXPECT_TRUE(log == Bytes(second)) << "the two logs differ";

  // Each answer on the frame after its request: the check (its request is logged on the
  // desktop only), and every record request.
  std::vector<test::LogLine> lines = test::ReadLogFile(first);
  int records = 0;
  for (size_t i = 0; i + 1 < lines.size(); ++i) {
    if (lines[i].message == "Editor Login") {
      EXPECT_EQ(FrameOf(lines[i + 1]), FrameOf(lines[i]) + 1) << lines[i + 1].text;
      EXPECT_EQ(lines[i + 1].message, "0");
    }
    if (lines[i].message != "Get User Data from Tavrel server...") continue;
    ++records;
    for (size_t j = i + 1; j < lines.size(); ++j) {
      if (!lines[j].message.starts_with("User Data: ")) continue;
      EXPECT_EQ(FrameOf(lines[j]), FrameOf(lines[i]) + 1) << lines[j].text;
      break;
    }
  }
  EXPECT_EQ(records, 3) << "the login's, and the ready scene's but the last: the player quits there";
}

INSTANTIATE_TEST_SUITE_P(Platforms, HeadlessAutoplay, ::testing::Values("desktop", "android"),
                         [](const auto& info) { return std::string(info.param); });

TEST_F(HeadlessRepeat, AScriptedCourseWithFixedTimeClicksReachesTheReadySceneAfterTheGameOver) {
  // With this seed the quick tables end the run, the character standing still, at 24.2 s.
  std::ofstream(dir / "course.txt") << "1 click LoginButton\n"
                                       "3 click Character_2\n"
                                       "4 click StartButton\n"
                                       "27 click PopupExitBtn\n";
  const std::vector<std::string> scripted{"--seconds", "30", "--input", (dir / "course.txt").string()};
  const fs::path log = Course("scripted", scripted);

  std::vector<std::string> course, errors;
  bool over = false;
  for (const test::LogLine& line : test::ReadLogFile(log)) {
    if (line.level != 'I') errors.push_back(line.message);
    const std::string& m = line.message;
    if (m == "Game is over") over = true;
    for (const char* step : {"Login Start!!", "Get User Data completed!", "Selected Character: 2",
                             "Game Start!!", "Game is over", "Game Score Update Success"}) {
      if (m == step) course.push_back(m);
    }
    if (over && m == "Target Scene: Ready" && (course.empty() || course.back() != m)) course.push_back(m);
  }
  EXPECT_EQ(course, (std::vector<std::string>{"Login Start!!", "Get User Data completed!",
                                              "Get User Data completed!", "Selected Character: 2",
                                              "Game Start!!", "Game is over", "Game Score Update Success",
                                              "Target Scene: Ready", "Get User Data completed!"}));
  EXPECT_EQ(errors, std::vector<std::string>{}) << "every click found its object";
  EXPECT_TRUE(Bytes(log) == Bytes(Course("again", scripted))) << "the same course the second time";
}

}  // namespace
}  // namespace ak
