#pragma once
// The game's command line. Tests and tools rely on it, so a bad option is a clear error
// with exit code 2, never a guess.
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace ak {

struct CommandLine {
  bool headless = false;
  double fixedDt = 1.0 / 60.0;
  std::optional<int64_t> frames;
  std::optional<double> seconds;
  std::optional<uint64_t> seed;
  std::string logFile;
  std::string inputFile;  // scripted input to replay
  std::string dataDir;
  std::string scene;
  std::string platform = "desktop";
  std::string server;
  // Window and screenshots.
  bool fullscreen = false;
  std::optional<std::pair<int, int>> window;  // --window WxH
  double screenshotEvery = 0;                 // game seconds; 0: none
  std::string screenshotDir;
  // The open scene as JSON at the end of the run, and beside each screenshot.
  std::string dumpScene;
  // The built-in player.
  bool autoplay = false;
  std::optional<int> autoplayCharacter;  // --char N
  std::optional<int> runs;               // quit after N runs back at the ready scene
  bool autoplayIdle = false;             // --idle: no input on the stage until the game is over
  // Replays.
  std::string recordFile;  // --record FILE: the stage run's replay
  std::string replayFile;  // --replay FILE: play it instead of the game
  std::string watchUrl;    // --watch URL: fetch a served replay and play it
};

// Why `url` cannot be fetched as a replay to watch (an http or https URL with a host, of
// printable ASCII, at most 2048 characters); empty when it can.
std::string WatchUrlProblem(std::string_view url);

struct ParsedCommandLine {
  std::optional<CommandLine> options;  // absent: exit with exitCode after printing output
  int exitCode = 0;
  std::string output;
};

ParsedCommandLine ParseCommandLine(int argc, const char* const* argv);

// agekeeper-replay-check's: the folder of the tables it plays with, nothing else.
struct ParsedCheckerCommandLine {
  std::optional<std::string> tablesDir;  // absent: exit with exitCode after printing output
  int exitCode = 0;
  std::string output;
};

ParsedCheckerCommandLine ParseCheckerCommandLine(int argc, const char* const* argv);

}  // namespace ak
