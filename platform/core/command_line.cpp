#include "platform/core/command_line.h"

#include <CLI/CLI.hpp>
#include <cstdio>
#include <sstream>

namespace ak {

ParsedCommandLine ParseCommandLine(int argc, const char* const* argv) {
  CLI::App app{"Age Keeper: defend the building through the Stone, Bronze and Middle ages.", "agekeeper"};
  CommandLine o;
  app.add_flag("--headless", o.headless, "Run without a window, on a fixed frame time");
  app.add_option("--fixed-dt", o.fixedDt, "Seconds per frame when headless (default 1/60)")
      ->check(CLI::Range(1e-6, 1.0));
  auto* frames =
      app.add_option("--frames", o.frames, "Quit after this many frames")->check(CLI::PositiveNumber);
  app.add_option("--seconds", o.seconds, "Quit after this many game seconds")
      ->check(CLI::PositiveNumber)
      ->excludes(frames);
  app.add_option("--seed", o.seed, "Seed of the random numbers");
  app.add_option("--log-file", o.logFile, "Also write the debug log to this file");
  app.add_option("--data", o.dataDir, "Folder laid over the shipped resources")
      ->check(CLI::ExistingDirectory);
  app.add_option("--input", o.inputFile, "Replay scripted input from this file")->check(CLI::ExistingFile);
  app.add_option("--scene", o.scene, "Open this scene instead of the title");
  app.add_option("--platform", o.platform, "desktop, or android to emulate the phone")
      ->check(CLI::IsMember({"desktop", "android"}));
  app.add_option("--server", o.server, "Base URL of the game server");
  app.add_flag("--fullscreen", o.fullscreen, "Fill the screen");
  std::string windowSize;
  app.add_option("--window", windowSize, "Window size in pixels, as WxH")
      ->check(CLI::Validator(
          [](std::string& v) {
            int w = 0, h = 0;
            char x = 0, extra = 0;
            if (std::sscanf(v.c_str(), "%d%c%d%c", &w, &x, &h, &extra) != 3 || x != 'x' || w < 16 || h < 16 ||
                w > 16384 || h > 16384) {
              return std::string("expected WxH, two whole numbers from 16 to 16384, such as 1280x720");
            }
            return std::string();
          },
          "WxH"));
  auto* shotDir = app.add_option("--screenshot-dir", o.screenshotDir, "Folder for the screenshots");
  app.add_option("--screenshot-every", o.screenshotEvery, "Save a screenshot every S game seconds")
      ->check(CLI::PositiveNumber)
      ->needs(shotDir);

  auto* autoplay = app.add_flag("--autoplay", o.autoplay, "Let the built-in player play the game");
  app.add_option("--char", o.autoplayCharacter, "The character the built-in player picks: 0, 1 or 2")
      ->check(CLI::Range(0, 2))
      ->needs(autoplay);
  app.add_option("--runs", o.runs, "Quit once the built-in player has ended this many runs")
      ->check(CLI::PositiveNumber)
      ->needs(autoplay);

  auto* replay = app.add_option("--replay", o.replayFile, "Play this replay (windowed, or with --headless)")
                     ->check(CLI::ExistingFile);
  app.add_option("--record", o.recordFile, "Write the stage run's replay to this file")->excludes(replay);
  for (const char* other : {"--input", "--autoplay", "--scene", "--seed", "--platform", "--data"}) {
    replay->excludes(app.get_option(other));
  }

  ParsedCommandLine out;
  try {
    app.parse(argc, argv);
  } catch (const CLI::CallForHelp&) {
    out.output = app.help();
    out.exitCode = 0;
    return out;
  } catch (const CLI::ParseError& e) {
    std::ostringstream text;
    text << "agekeeper: " << e.what() << "\nRun with --help for the options.\n";
    out.output = text.str();
    out.exitCode = 2;
    return out;
  }
  if (!windowSize.empty()) {
    int w = 0, h = 0;
    std::sscanf(windowSize.c_str(), "%dx%d", &w, &h);
    o.window = std::make_pair(w, h);
  }
  out.options = o;
  return out;
}

}  // namespace ak
