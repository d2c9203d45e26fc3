/*
 * Turns the arguments of the game and of its replay checker into plain option values, or into a
 * text to print and an exit code. Numeric and window-size options pass through a validator built
 * on ReadNumber or ReadWhole, which gives back an empty string to accept the text and a reason to
 * refuse it. CLI11 then writes accepted values into local variables, and these are copied to the
 * result once the whole parse has succeeded. Bad input therefore ends as a message with exit code
 * 2, not as an exception that reaches the caller.
 */
#include "platform/core/command_line.h"

#include <CLI/CLI.hpp>
#include <charconv>
#include <cmath>
#include <limits>
#include <sstream>

namespace ak {

namespace {

// CLI11's own conversions let "nan", "inf", "-1" for an unsigned seed and numbers past the
// type's end through, so every numeric option is read here first and refused with a reason.
std::optional<double> ReadNumber(std::string_view text) {
  double v = 0;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), v);
  // The whole text must be used up: "1.5s" stops at the "s" and is refused. "nan" and "inf" do get
  // through here, so the caller has to test for a finite value.
  if (ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return v;
}

// Digits only: no sign, no fraction, no exponent.
std::optional<uint64_t> ReadWhole(std::string_view text) {
  // The largest 64-bit value, 18446744073709551615, has 20 digits. A larger number of the same
  // length gets past this test and is refused by from_chars as out of range.
  if (text.empty() || text.size() > 20) return std::nullopt;
  for (char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
  }
  uint64_t v = 0;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), v);
  if (ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return v;
}

// Stream formatting keeps the limits short in messages: 1e-6 prints as "1e-06" and 1e9 as "1e+09",
// where std::to_string would give a fixed six decimals.
std::string Shortest(double v) {
  std::ostringstream s;
  s << v;
  return s.str();
}

// A finite number with min < v <= max (or min <= v when the lower end is included).
CLI::Validator Seconds(double min, double max, bool includeMin) {
  std::string range = (includeMin ? "from " : "above ") + Shortest(min) + " to " + Shortest(max);
  return CLI::Validator(
      [=](std::string& text) {
        auto v = ReadNumber(text);
        // The finite test is needed because every comparison with NaN is false, so NaN would slip
        // past the range checks. With min 0 and includeMin false, "0" is refused and "0.001"
        // accepted.
        if (!v || !std::isfinite(*v) || *v < min || (!includeMin && *v == min) || *v > max) {
          return "\"" + text + "\" is not a number " + range;
        }
        return std::string();
      },
      "SECONDS");
}

// Both ends are included. The bounds are 64-bit unsigned so that the seed can use the full range.
CLI::Validator Whole(uint64_t min, uint64_t max) {
  std::string range = "from " + std::to_string(min) + " to " + std::to_string(max);
  return CLI::Validator(
      [=](std::string& text) {
        auto v = ReadWhole(text);
        if (!v || *v < min || *v > max) return "\"" + text + "\" is not a whole number " + range;
        return std::string();
      },
      "N");
}

std::optional<std::pair<int, int>> ReadWindowSize(std::string_view text) {
  // Splits at the first "x": "1280x720" gives 1280 and 720, while "1280x720x2" leaves "720x2" for
  // the height, which ReadWhole refuses. The upper limit also keeps both casts to int in range.
  size_t x = text.find('x');
  if (x == std::string_view::npos) return std::nullopt;
  auto w = ReadWhole(text.substr(0, x));
  auto h = ReadWhole(text.substr(x + 1));
  if (!w || !h || *w < 16 || *h < 16 || *w > 16384 || *h > 16384) return std::nullopt;
  return std::make_pair(static_cast<int>(*w), static_cast<int>(*h));
}

// The longest run the clock is asked for: about 31 years of game time.
constexpr double kMaxSeconds = 1e9;

}  // namespace

// Returns a phrase for what was expected, which the caller puts after "expected ", or an empty
// string if the URL is acceptable.
std::string WatchUrlProblem(std::string_view url) {
  constexpr size_t kLongest = 2048;
  if (url.size() > kLongest) return "a URL of at most 2048 characters";
  for (unsigned char c : url)
    if (c <= 0x20 || c >= 0x7f) return "a URL without spaces, control characters or non-ASCII bytes";
  std::string_view rest;
  if (url.starts_with("http://")) {
    rest = url.substr(7);
  } else if (url.starts_with("https://")) {
    rest = url.substr(8);
  } else {
    return "an http:// or https:// URL";
  }
  const std::string_view host = rest.substr(0, rest.find_first_of("/?#"));
  if (host.empty() || host.front() == ':' || host.find('@') != std::string_view::npos)
    return "a URL with a host (and no user name)";
  return {};
}

ParsedCommandLine ParseCommandLine(int argc, const char* const* argv) {
  CLI::App app{"Age Keeper: defend the building through the Stone, Bronze and Middle ages.", "agekeeper"};
  CommandLine o;
  app.add_flag("--headless", o.headless, "Run without a window, on a fixed frame time");
  app.add_option("--fixed-dt", o.fixedDt, "Seconds per frame when headless (default 1/60)")
      ->check(Seconds(1e-6, 1.0, true));
  // The upper limit is the largest count a signed 64-bit frame counter, such as the clock's, can
  // hold.
  auto* frames = app.add_option("--frames", o.frames, "Quit after this many frames")
                     ->check(Whole(1, static_cast<uint64_t>(std::numeric_limits<int64_t>::max())));
  app.add_option("--seconds", o.seconds, "Quit after this many game seconds")
      ->check(Seconds(0, kMaxSeconds, false))
      ->excludes(frames);
  app.add_option("--seed", o.seed, "Seed of the random numbers")
      ->check(Whole(0, std::numeric_limits<uint64_t>::max()));
  app.add_option("--log-file", o.logFile, "Also write the debug log to this file");
  app.add_option("--data", o.dataDir, "Folder laid over the shipped resources")
      ->check(CLI::ExistingDirectory);
  app.add_option("--input", o.inputFile, "Replay scripted input from this file")->check(CLI::ExistingFile);
  app.add_option("--scene", o.scene, "Open this scene instead of the title");
  app.add_option("--platform", o.platform, "desktop, or android to emulate the phone")
      ->check(CLI::IsMember({"desktop", "android"}));
  app.add_option("--server", o.server, "Base URL of the game server");
  app.add_flag("--fullscreen", o.fullscreen, "Fill the screen");
  // Kept as text while parsing, since the option is one word that becomes two numbers; it is
  // converted after the parse.
  std::string windowSize;
  app.add_option("--window", windowSize, "Window size in pixels, as WxH")
      ->check(CLI::Validator(
          [](std::string& v) {
            if (!ReadWindowSize(v)) {
              return std::string("expected WxH, two whole numbers from 16 to 16384, such as 1280x720");
            }
            return std::string();
          },
          "WxH"));
  auto* shotDir = app.add_option("--screenshot-dir", o.screenshotDir, "Folder for the screenshots");
  // The dependency runs one way: an interval without a folder is an error, but a folder may be
  // given without an interval.
  app.add_option("--screenshot-every", o.screenshotEvery, "Save a screenshot every S game seconds")
      ->check(Seconds(0, kMaxSeconds, false))
      ->needs(shotDir);
  app.add_option(
      "--dump-scene", o.dumpScene,
      "At the end of the run write the open scene as JSON to this file (and beside each screenshot)");

  auto* autoplay = app.add_flag("--autoplay", o.autoplay, "Let the built-in player play the game");
  app.add_option("--char", o.autoplayCharacter, "The character the built-in player picks: 0, 1 or 2")
      ->check(Whole(0, 2))
      ->needs(autoplay);
  app.add_option("--runs", o.runs, "Quit once the built-in player has ended this many runs")
      ->check(Whole(1, static_cast<uint64_t>(std::numeric_limits<int>::max())))
      ->needs(autoplay);
  app.add_flag("--idle", o.autoplayIdle,
               "The built-in player starts each run, then gives no input until the game is over")
      ->needs(autoplay);

  auto* replay = app.add_option("--replay", o.replayFile, "Play this replay (windowed, or with --headless)")
                     ->check(CLI::ExistingFile);
  app.add_option("--record", o.recordFile, "Write the stage run's replay to this file")->excludes(replay);
  // get_option throws for a name that is not registered yet, so this loop must come after the
  // options it lists. A renamed option has to be renamed here too.
  for (const char* other : {"--input", "--autoplay", "--scene", "--seed", "--platform", "--data"}) {
    replay->excludes(app.get_option(other));
  }
  auto* watch = app.add_option("--watch", o.watchUrl,
                               "Fetch a checked run's replay from the game server (a board row's link) and "
                               "play it in the window")
                    ->check(CLI::Validator(
                        [](std::string& v) {
                          // The empty string must go back unchanged, because CLI11 takes any other
                          // text as a refusal.
                          std::string problem = WatchUrlProblem(v);
                          return problem.empty() ? problem : "expected " + problem;
                        },
                        "URL"));
  for (const char* other :
       {"--replay", "--record", "--autoplay", "--scene", "--seed", "--platform", "--data", "--seconds"})
    watch->excludes(app.get_option(other));

  ParsedCommandLine out;
  try {
    // CallForHelp derives from ParseError, so its handler must come first; otherwise --help would
    // be reported as an error with exit code 2.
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
  // The validator has already accepted this text, so the second reading succeeds. Without --window
  // the text is empty and o.window keeps its default.
  if (!windowSize.empty()) o.window = ReadWindowSize(windowSize);
  out.options = o;
  return out;
}

// Works as ParseCommandLine does, with one required option. Only the presence of --tables is
// checked here, not whether the folder or its files exist, and tablesDir is filled in only after a
// successful parse.
ParsedCheckerCommandLine ParseCheckerCommandLine(int argc, const char* const* argv) {
  CLI::App app{
      "agekeeper-replay-check: plays one replay (on stdin) against the tables and prints the verdict",
      "agekeeper-replay-check"};
  std::string tablesDir;
  app.add_option("--tables", tablesDir, "folder with Char.json, Weapon.json, Enemy.json, Stage.json")
      ->required();
  ParsedCheckerCommandLine out;
  try {
    app.parse(argc, argv);
  } catch (const CLI::CallForHelp&) {
    out.output = app.help();
    return out;
  } catch (const CLI::ParseError& e) {
    out.output = std::string("agekeeper-replay-check: ") + e.what() + "\nRun with --help for the options.\n";
    out.exitCode = 2;
    return out;
  }
  out.tablesDir = tablesDir;
  return out;
}

}  // namespace ak
