// The built-in player in a last phase it would outlast if the phase stood still: characters
// with health for many minutes of hits at the last wave's level, against a stream that must
// still end every run, whoever plays.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "program/game_runner.h"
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

// No normal waves and the wave counter past two ages: the first wave is the last boss's, and
// a fast boss ends it at the building. Enemies hit only with their level's bonus (4 at the
// last wave's level 2); a walk-out costs 10. With 8000 health, hits at most one a second
// would need 800 s to end a run that the phase did not make harder.
constexpr double kHealth = 8000;
constexpr double kCap = 600;

void WriteTables(const fs::path& data) {
  fs::create_directories(data);
  std::ofstream(data / "Stage.json")
      << R"([{ "sLevel": 2, "sType": 0, "sAge": 2, "sWaveCount": 0, "sSpawnCount": 0, "sWaveDelay": 1.0, "sSpawnDelay": 0.5 },
             { "sLevel": 2, "sType": 1, "sAge": 2, "sWaveCount": 0, "sSpawnCount": 0, "sWaveDelay": 1.0, "sSpawnDelay": 0.5 }])";
  std::ofstream enemies(data / "Enemy.json");
  enemies << "[";
  const char* names[] = {"Raider", "Runner", "Brute", "Mammoth", "Colossus", "Knight"};
  for (int i = 0; i < 6; ++i) {
    enemies << (i ? "," : "") << R"({ "eName": ")" << names[i] << R"(", "eType": ")"
            << (i < 3 ? "Normal" : "Boss")
            << R"(", "eEXP": 10, "eScore": 10, "eLevel": 0, "ePower": 0.0, "eSpeed": )" << (i < 3 ? 4.0 : 8.0)
            << R"(, "eDelay": 1.0, "eHealth": 30.0 })";
  }
  enemies << "]";
  // The shipped characters, but for their health.
  std::ofstream(data / "Char.json")
      << R"([{ "cName": "Hunter", "cType": "Balanced", "cSpeed": 5.0, "cPower": 7.1, "cHealth": )" << kHealth
      << R"(, "cRecovery": 1.0 },
             { "cName": "Slinger", "cType": "Swift", "cSpeed": 6.5, "cPower": 4.0, "cHealth": )"
      << kHealth << R"(, "cRecovery": 1.0 },
             { "cName": "Warrior", "cType": "Heavy", "cSpeed": 4.0, "cPower": 9.2, "cHealth": )"
      << kHealth << R"(, "cRecovery": 1.3 }])";
}

class LastPhaseRun : public ::testing::TestWithParam<int> {
 protected:
  void SetUp() override {
    dir = fs::temp_directory_path() /
          ("ak-last-phase-" + std::to_string(::getpid()) + "-" + std::to_string(GetParam()));
    WriteTables(dir / "Data");
  }
  void TearDown() override { fs::remove_all(dir); }

  fs::path dir;
};

TEST_P(LastPhaseRun, TheBuiltInPlayerDiesInTheLastPhase) {
  test::GameServer server{ShippedTables()};
  const fs::path log = dir / "run.log";
  ASSERT_EQ(test::RunWith({"--headless", "--fixed-dt", "0.0333333", "--seconds", std::to_string(kCap),
                           "--data", dir.string(), "--server", server.BaseUrl(), "--log-file", log.string(),
                           "--autoplay", "--runs", "1", "--char", std::to_string(GetParam())}),
            0);
  double lastPhaseAt = -1, overAt = -1;
  int hits = 0;
  for (const test::LogLine& line : test::ReadLogFile(log)) {
    if (line.message == "Crazy Spawn Start!!" && lastPhaseAt < 0) lastPhaseAt = line.seconds;
    if (line.message == "Game is over" && overAt < 0) overAt = line.seconds;
    hits += overAt < 0 && line.message.starts_with("Player Health: ");
  }
  ASSERT_GE(lastPhaseAt, 0) << "the run never reached the last phase";
  ASSERT_GT(overAt, lastPhaseAt) << "the character outlived " << kCap << " s of play";
  // Far fewer hits than 8000 health takes at the last wave's level: the later ones hit harder.
  EXPECT_LT(hits, kHealth / 4 / 2);
}

INSTANTIATE_TEST_SUITE_P(Characters, LastPhaseRun, ::testing::Values(0, 1, 2),
                         [](const auto& info) { return std::string(1, "HSW"[info.param]); });

}  // namespace
}  // namespace ak
