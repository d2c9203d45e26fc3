// The real game binary plays the endless last phase headless for a long stretch of game time
// (30 minutes unless AK_SOAK_GAME_SECONDS says otherwise): it must end cleanly, log no error,
// leak nothing and hold its resident memory flat while enemies are made and removed all along.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/child_process.h"
#include "tests/support/log_file.h"

extern char** environ;

namespace ak {
namespace {

namespace fs = std::filesystem;

// Tables that reach the last phase within seconds and keep it going: with no normal waves
// per age and the wave counter starting at 2, the first wave is a boss wave after which three
// ages count as done; enemies hit with only their level's bonus, bosses walk fast so the one
// boss reaches the building soon, and the character has health for far more than a soak.
void WriteTables(const fs::path& data) {
  fs::create_directories(data);
  std::ofstream(data / "Stage.json")
      << R"([{ "sLevel": 2, "sType": 0, "sAge": 2, "sWaveCount": 0, "sSpawnCount": 0, "sWaveDelay": 1.0, "sSpawnDelay": 0.1 },
             { "sLevel": 2, "sType": 1, "sAge": 2, "sWaveCount": 0, "sSpawnCount": 0, "sWaveDelay": 1.0, "sSpawnDelay": 0.1 }])";
  std::ofstream chars(data / "Char.json");
  chars << "[";
  const char* charNames[] = {"Hunter", "Slinger", "Warrior"};
  for (int i = 0; i < 3; ++i) {
    chars << (i ? "," : "") << R"({ "cName": ")" << charNames[i]
          << R"(", "cType": "Soak", "cSpeed": 5.0, "cPower": 6.0, "cHealth": 10000000.0, "cRecovery": 1.0 })";
  }
  chars << "]";
  std::ofstream enemies(data / "Enemy.json");
  enemies << "[";
  const char* names[] = {"Raider", "Runner", "Brute", "Mammoth", "Colossus", "Knight"};
  const double speeds[] = {4.0, 6.0, 3.0, 8.0, 8.0, 8.0};
  for (int i = 0; i < 6; ++i) {
    enemies << (i ? "," : "") << R"({ "eName": ")" << names[i] << R"(", "eType": ")"
            << (i < 3 ? "Normal" : "Boss")
            << R"(", "eEXP": 10, "eScore": 10, "eLevel": 0, "ePower": 0.0, "eSpeed": )" << speeds[i]
            << R"(, "eDelay": 1.0, "eHealth": 50.0 })";
  }
  enemies << "]";
}

double GameSeconds() {
  const char* s = std::getenv("AK_SOAK_GAME_SECONDS");
  return s ? std::atof(s) : 1800.0;
}

// The test's own environment with the sanitizers told to report leaks. A smaller quarantine
// than ASan's default (256 MB of freed blocks held back) lets memory level off within the
// first minutes of play instead of after most of them; use-after-free is still caught for
// the many frames a freed block waits there.
std::vector<std::string> ChildEnvironment() {
  std::vector<std::string> env;
  for (char** e = environ; *e; ++e) {
    std::string entry = *e;
    if (!entry.starts_with("ASAN_OPTIONS=")) env.push_back(entry);
  }
  env.push_back("ASAN_OPTIONS=detect_leaks=1:quarantine_size_mb=32");
  return env;
}

// VmRSS of a running process in kB; empty once it is gone.
std::optional<long> ResidentKb(pid_t pid) {
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  for (std::string line; std::getline(status, line);) {
    if (line.starts_with("VmRSS:")) return std::stol(line.substr(6));
  }
  return std::nullopt;
}

struct LogSummary {
  int errors = 0;
  std::string firstError;
  double crazyStartAt = -1;
  double lastSecond = 0;
  int enemiesMade = 0;
  int enemiesMadeLastMinute = 0;
  int mostAlive = 0;
  bool gameOver = false;
};

LogSummary ReadLog(const fs::path& path, double gameSeconds) {
  LogSummary s;
  int alive = 0;
  for (const test::LogLine& line : test::ReadLogFile(path)) {
    const std::string& message = line.message;
    const double at = line.seconds;
    s.lastSecond = std::max(s.lastSecond, at);
    if (line.level == 'E' && s.errors++ == 0) s.firstError = line.text;
    if (message == "Crazy Spawn Start!!" && s.crazyStartAt < 0) s.crazyStartAt = at;
    if (message == "Game is over") s.gameOver = true;
    if (message == "Enemy is ready") {
      ++s.enemiesMade;
      if (at >= gameSeconds - 60) ++s.enemiesMadeLastMinute;
      s.mostAlive = std::max(s.mostAlive, ++alive);
    }
    if (message.ends_with(": Dead") || message.ends_with(": OUT")) --alive;
  }
  return s;
}

TEST(CrazyPhaseSoak, PlaysWithoutErrorLeakOrGrowingMemory) {
  const fs::path dir = fs::temp_directory_path() / ("ak-soak-" + std::to_string(::getpid()));
  fs::remove_all(dir);
  WriteTables(dir / "Data");
  const double gameSeconds = GameSeconds();
  const fs::path log = dir / "game.log";

  std::vector<long> samples;  // resident kB, one a second of wall time
  std::optional<int> exitCode;
  {
    test::ChildProcess game({AK_GAME_BINARY,
                             {"--headless", "--scene", "Stage", "--data", dir.string(), "--seconds",
                              std::to_string(gameSeconds), "--log-file", log.string()},
                             ChildEnvironment(),
                             dir / "stdout.txt",
                             dir / "stderr.txt"});
    ASSERT_TRUE(game.Started()) << game.Error();
    while (!(exitCode = game.WaitFor(std::chrono::seconds(1)))) {
      if (auto kb = ResidentKb(game.Pid())) samples.push_back(*kb);
    }
  }

  std::ifstream errStream(dir / "stderr.txt");
  const std::string stderrText{std::istreambuf_iterator<char>(errStream), {}};
  EXPECT_EQ(*exitCode, 0) << stderrText;
  EXPECT_EQ(stderrText.find("Sanitizer"), std::string::npos) << stderrText;

  const LogSummary s = ReadLog(log, gameSeconds);
  EXPECT_EQ(s.errors, 0) << s.firstError;
  EXPECT_GE(s.crazyStartAt, 0) << "the last phase never started";
  EXPECT_LT(s.crazyStartAt, 30);
  EXPECT_FALSE(s.gameOver) << "the character died, so the last phase stopped early";
  EXPECT_GE(s.lastSecond, gameSeconds - 1);
  // Made every 0.1 s (rounded up to whole frames) for the whole run, about a hundred of them
  // on the field at once: a realistic crowd, not a pile that grows for want of removals.
  EXPECT_GT(s.enemiesMadeLastMinute, 300);
  EXPECT_GT(s.mostAlive, 50);
  EXPECT_LT(s.mostAlive, 400);

  // Memory: ASan's allocator caches and quarantine fill during the first quarter; from then
  // the level must hold. The second half may rise at most 8 MB above the highest sample of
  // the second quarter. An enemy kept instead of removed (tried by leaving removed enemies
  // deactivated in the scene) costs about 15 kB under ASan, so leaking one per spawn would
  // add about 115 MB over the second half's 7,700 spawns of a 30-minute run, and leaking a
  // tenth of one still more than 8 MB; a healthy run levels off within about 0.1 MB.
  {
    std::ofstream series(dir / "resident_kb.txt");  // kept with the log when the test fails
    for (long kb : samples) series << kb << "\n";
  }
  ASSERT_GE(samples.size(), 8u) << "too few memory samples for a soak";
  const size_t quarter = samples.size() / 4, half = samples.size() / 2;
  const long settled = *std::max_element(samples.begin() + quarter, samples.begin() + half);
  const long late = *std::max_element(samples.begin() + half, samples.end());
  constexpr long kToleranceKb = 8 * 1024;
  EXPECT_LE(late, settled + kToleranceKb)
      << "resident memory grew from " << settled << " kB to " << late << " kB";
  RecordProperty("rss_settled_kb", std::to_string(settled));
  RecordProperty("rss_late_kb", std::to_string(late));
  std::printf(
      "soak: %zu samples, resident %ld kB after warm-up, %ld kB at most in the second half; "
      "%d enemies made, at most %d alive\n",
      samples.size(), settled, late, s.enemiesMade, s.mostAlive);

  if (!HasFailure()) fs::remove_all(dir);
}

}  // namespace
}  // namespace ak
