// The built-in player through the whole course against a real game server: login, a pick,
// the stage, the game-over popup's exit once the upload is confirmed, back at the ready scene.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <ostream>
#include <string>
#include <vector>

#include "program/game_runner.h"
#include "tests/autoplay/quick_tables.h"
#include "tests/data/game_server.h"
#include "tests/support/run_game.h"

namespace ak {
namespace {

namespace fs = std::filesystem;

using test::RunWith;

fs::path ShippedTables() {
  const char* source = std::getenv("AK_SOURCE_DIR");
  return fs::path(source ? source : ".") / "assets" / "Data";
}

struct Course {
  const char* name;
  std::vector<std::string> options;
  std::vector<std::string> picks;  // the "Selected Character" lines, in order
};

// Named in test output by its name, not its bytes.
void PrintTo(const Course& c, std::ostream* os) {
  *os << c.name;
}

class AutoplayCourse : public ::testing::TestWithParam<Course> {
 protected:
  void SetUp() override {
    dir = fs::temp_directory_path() / ("ak-autoplay-course-" + std::to_string(::getpid()));
    // Quick, unkillable walkers: each run ends within seconds whatever the player does.
    test::WriteQuickTables(dir / "Data", {25, 12, 5000}, {25, 12, 5000});
  }
  void TearDown() override { fs::remove_all(dir); }

  fs::path dir;
};

TEST_P(AutoplayCourse, EndsWithExitCodeZeroOnceTheRunsAreBackAtTheReadyScene) {
  test::GameServer server{ShippedTables()};
  fs::path log = dir / "course.log";
  std::vector<std::string> args{"--headless", "--fixed-dt", "0.0333333", "--seconds",      "300",
                                "--data",     dir.string(), "--server",  server.BaseUrl(), "--log-file",
                                log.string(), "--autoplay"};
  for (const std::string& o : GetParam().options) args.push_back(o);
  ASSERT_EQ(RunWith(args), 0);

  std::vector<std::string> picks, order;
  double lastSecond = 0;
  std::ifstream in(log);
  for (std::string line; std::getline(in, line);) {
    const std::string message = line.substr(line.rfind('\t') + 1);
    lastSecond = std::stod(line.substr(line.find('\t') + 1));
    if (message.starts_with("Selected Character: ")) picks.push_back(message.substr(20));
    for (const char* step : {"Login Start!!", "Game Start!!", "Game is over", "Game Score Update Success"}) {
      if (message == step) order.push_back(step);
    }
    if (message.starts_with("Autoplay: run ")) order.push_back("back at Ready");
  }
  EXPECT_EQ(picks, GetParam().picks);
  std::vector<std::string> want{"Login Start!!"};
  for (size_t run = 0; run < GetParam().picks.size(); ++run) {
    want.insert(want.end(), {"Game Start!!", "Game is over", "Game Score Update Success", "back at Ready"});
  }
  EXPECT_EQ(order, want);
  EXPECT_LT(lastSecond, 290) << "the runs, not the time limit, end the game";
  EXPECT_EQ(server.store().run_count("UTest").value(), static_cast<int64_t>(GetParam().picks.size()));
}

INSTANTIATE_TEST_SUITE_P(
    Runs, AutoplayCourse,
    ::testing::Values(Course{"TwoRunsEachCharacterInTurn", {"--runs", "2"}, {"0", "1"}},
                      Course{"OneRunAsTheChosenOne", {"--runs", "1", "--char", "2"}, {"2"}}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace ak
