// The shipped binary against bad options and oversized inputs: each is refused with exit
// code 2 and a message that names the problem, before any frame runs.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>

#include "tests/support/child_process.h"
#include "tests/support/log_file.h"

namespace ak {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// Each test gets a fresh folder that serves as the game's home. The settings folder exists from
// the start, so a test can place a settings file there before it calls Run.
class HostileInput : public ::testing::Test {
 protected:
  HostileInput() {
    dir_ = fs::temp_directory_path() / ("ak-hostile-" + std::to_string(std::random_device{}()));
    fs::create_directories(dir_ / "config" / "agekeeper");
    fs::create_directories(dir_ / "data");
  }
  ~HostileInput() override {
    // The overload with an error code doesn't throw when a file can't be removed. An exception
    // leaving a destructor would end the whole test program.
    std::error_code ignored;
    fs::remove_all(dir_, ignored);
  }

  struct Ran {
    // An optional without a value equals no number, so a game that gave no exit code fails every
    // comparison with an expected one.
    std::optional<int> code;
    std::string err;
  };

  // Starts the game with the given options, waits for it and returns its exit code with all it
  // wrote to stderr. It can be called several times in a test, and files in the folder carry over
  // from one call to the next.
  Ran Run(std::vector<std::string> args) {
    // The XDG folders point into the test's folder, which is how a settings file written by a test
    // becomes the one the game reads.
    std::vector<std::string> env = {"HOME=" + dir_.string(), "XDG_CONFIG_HOME=" + (dir_ / "config").string(),
                                    "XDG_DATA_HOME=" + (dir_ / "data").string(), "TMPDIR=" + dir_.string(),
                                    "AGEKEEPER_RESOURCES=" + std::string(AK_SOURCE_ASSETS)};
    for (const char* name : {"ASAN_OPTIONS", "UBSAN_OPTIONS", "LSAN_OPTIONS"}) {
      // Only options that are set are passed on, because getenv gives null for the others.
      if (const char* value = std::getenv(name)) env.push_back(std::string(name) + "=" + value);
    }
    test::ChildProcess game({AK_GAME_BINARY, std::move(args), env, dir_ / "out", dir_ / "err"});
    // The wait comes before the reading: the error file is complete only when the game has ended.
    Ran ran{game.WaitFor(60s), ""};
    std::ifstream in(dir_ / "err");
    std::ostringstream text;
    text << in.rdbuf();
    ran.err = text.str();
    return ran;
  }

  fs::path dir_;
};

struct BadCase {
  const char* what;
  std::vector<std::string> args;
  // A part of the text is enough; some cases give the full range once and the others just the
  // start of the sentence.
  const char* message;  // in stderr
};

TEST_F(HostileInput, BadNumbersOnTheCommandLineExitWithTwoAndSayWhy) {
  const std::string dir = dir_.string();
  // The cases sit at or just past the limits of the types: 2^64 for the seed, 2^63 for the frames
  // and 2^31 for the runs. The window width 4294967312 is 2^32 + 16. Cut to 32 bits it would
  // become 16, the smallest width allowed, so it is refused only if the range is checked before
  // the number is narrowed.
  const std::vector<BadCase> cases = {
      {"NaN seconds",
       {"--headless", "--seconds", "nan"},
       "--seconds: \"nan\" is not a number above 0 to 1e+09"},
      {"infinite seconds", {"--headless", "--seconds", "inf"}, "\"inf\" is not a number above 0"},
      {"negative seconds", {"--headless", "--seconds", "-1"}, "\"-1\" is not a number above 0"},
      {"no seconds", {"--headless", "--seconds", "0"}, "\"0\" is not a number above 0"},
      {"seconds past the clock", {"--headless", "--seconds", "1e300"}, "\"1e300\" is not a number"},
      {"NaN frame time",
       {"--headless", "--fixed-dt", "nan"},
       "--fixed-dt: \"nan\" is not a number from 1e-06 to 1"},
      {"infinite frame time", {"--headless", "--fixed-dt", "-inf"}, "\"-inf\" is not a number from 1e-06"},
      {"frame time too long", {"--headless", "--fixed-dt", "2"}, "\"2\" is not a number from 1e-06 to 1"},
      {"negative seed",
       {"--seed", "-1"},
       "--seed: \"-1\" is not a whole number from 0 to 18446744073709551615"},
      {"seed past 64 bits",
       {"--seed", "18446744073709551616"},
       "\"18446744073709551616\" is not a whole number"},
      {"fractional seed", {"--seed", "1.5"}, "\"1.5\" is not a whole number"},
      {"hex seed", {"--seed", "0x10"}, "\"0x10\" is not a whole number"},
      {"no frames", {"--frames", "0"}, "--frames: \"0\" is not a whole number from 1 to 9223372036854775807"},
      {"frames past 63 bits",
       {"--frames", "9223372036854775808"},
       "\"9223372036854775808\" is not a whole number"},
      {"NaN screenshots",
       {"--screenshot-every", "nan", "--screenshot-dir", dir},
       "--screenshot-every: \"nan\""},
      {"a fourth character",
       {"--autoplay", "--char", "3"},
       "--char: \"3\" is not a whole number from 0 to 2"},
      {"negative runs",
       {"--autoplay", "--runs", "-2"},
       "--runs: \"-2\" is not a whole number from 1 to 2147483647"},
      {"runs past 32 bits", {"--autoplay", "--runs", "2147483648"}, "\"2147483648\" is not a whole number"},
      {"a window past 32 bits",
       {"--window", "4294967312x720"},
       "expected WxH, two whole numbers from 16 to 16384"},
      {"a negative window", {"--window", "-1280x720"}, "expected WxH"},
  };
  for (const BadCase& c : cases) {
    // Names the case in each failure, since all of them share the same three checks.
    SCOPED_TRACE(c.what);
    Ran ran = Run(c.args);
    EXPECT_EQ(ran.code, 2);
    EXPECT_NE(ran.err.find(c.message), std::string::npos) << ran.err;
    // The pointer to the help has to follow every refusal, whatever its reason.
    EXPECT_NE(ran.err.find("Run with --help for the options."), std::string::npos);
  }
}

TEST_F(HostileInput, TheWidestGoodNumbersAreTaken) {
  // The counterpart of the refusals above: 2^64 - 1 and a frame time of 1 are the upper ends of
  // their ranges and belong to them. Two frames keep the run short.
  Ran ran = Run({"--headless", "--frames", "2", "--seed", "18446744073709551615", "--fixed-dt", "1"});
  EXPECT_EQ(ran.code, 0) << ran.err;
}

void WriteZeros(const fs::path& file, uintmax_t size) {
  // The file must exist before it can be resized. Growing it fills it with zero bytes, so the test
  // needn't hold 16 MiB in memory.
  std::ofstream(file).flush();
  fs::resize_file(file, size);
}

TEST_F(HostileInput, OversizedFilesAreRefusedWithoutBeingReadWhole) {
  const fs::path big = dir_ / "big.txt";
  // 16 << 20 is 16777216 bytes, exactly 16 MiB, and the one added byte crosses the limit.
  WriteZeros(big, (16u << 20) + 1);
  const fs::path longLine = dir_ / "long-line.txt";
  std::ofstream(longLine) << "0 key-down Space\n# " << std::string(4095, 'x') << "\n";
  const fs::path justLong = dir_ / "just-long.txt";
  // Here 2 + 4094 gives 4096 bytes, the longest line allowed. Both long lines are comments, so
  // only their length can matter.
  std::ofstream(justLong) << "# " << std::string(4094, 'x') << "\n0 key-down Space\n";

  struct Case {
    const char* what;
    fs::path input;
    std::optional<int> code;
    const char* message;
  };
  // /dev/zero never ends and has no useful size to ask for, so the limit must also hold while
  // reading. The last case shows that a file at the line limit still runs.
  const std::vector<Case> cases = {
      {"a device without end", "/dev/zero", 2, "input script /dev/zero: is over 16 MiB"},
      {"a file one byte over 16 MiB", big, 2, "big.txt: is over 16 MiB"},
      {"a line of 4097 bytes", longLine, 2, "line 2: is 4097 bytes long, over the 4 KiB a line may have"},
      {"a line of 4096 bytes", justLong, 0, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Ran ran = Run({"--headless", "--frames", "2", "--input", c.input.string()});
    EXPECT_EQ(ran.code, c.code) << ran.err;
    EXPECT_NE(ran.err.find(c.message), std::string::npos) << ran.err;
  }
}

TEST_F(HostileInput, ASettingsFileOverOneMebibyteIsRefused) {
  const fs::path settings = dir_ / "config" / "agekeeper" / "settings.ini";
  // 2 bytes before the filling, 1048573 of filling and the line break make 1048576, exactly 1 MiB.
  // The assertion below confirms it, since a byte more or less would test something else.
  std::ofstream(settings) << "# " << std::string((1u << 20) - 3, 'x') << "\n";
  ASSERT_EQ(fs::file_size(settings), 1u << 20);
  Ran ran = Run({"--headless", "--frames", "2"});
  EXPECT_EQ(ran.code, 0) << "exactly 1 MiB is read: " << ran.err;

  // The kept file of in-game changes is refused as a malformed one is: logged, and the game
  // goes on with the other layers.
  const fs::path kept = dir_ / "data" / "agekeeper" / "settings.ini";
  // The fixture makes only the data folder, not the game's own folder in it.
  fs::create_directories(kept.parent_path());
  fs::copy_file(settings, kept);
  // One more byte takes the copy to 1 MiB + 1, while the file in the config folder stays at the
  // limit. The error can therefore only be about the kept file.
  std::ofstream(kept, std::ios::app) << "#";
  ran = Run({"--headless", "--frames", "2"});
  EXPECT_EQ(ran.code, 0) << ran.err;
  EXPECT_NE(ran.err.find("E\tsettings file " + kept.string() + " is over 1 MiB"), std::string::npos)
      << ran.err;

  // The same byte added to the player's own settings file has another effect: the start is refused
  // with code 2, where the kept file was only logged.
  std::ofstream(settings, std::ios::app) << "#";
  ran = Run({"--headless", "--frames", "2"});
  EXPECT_EQ(ran.code, 2);
  EXPECT_NE(ran.err.find("agekeeper: settings file " + settings.string() + " is over 1 MiB"),
            std::string::npos)
      << ran.err;
}

// A game killed inside a write leaves its temporary file beside the kept one: the next start
// removes it, and leaves one a running game is still writing.
TEST_F(HostileInput, AStartRemovesTheStraysOfKilledWrites) {
  // A child that exits at once and is waited for yields the id of a process that has ended. The
  // wait is needed: until then the ended child still has its entry in the process table and could
  // pass for a living one.
  const pid_t child = ::fork();
  // _exit leaves at once, without running the exit handlers or flushing the buffers the child
  // copied from the test program.
  if (child == 0) ::_exit(0);
  ::waitpid(child, nullptr, 0);
  const fs::path folder = dir_ / "data" / "agekeeper";
  fs::create_directories(folder);
  // The temporary file's name carries the id of the process that writes it, and this is what tells
  // a stray from a file in use.
  const fs::path stray = folder / ("settings.ini.new." + std::to_string(child) + ".0");
  // This one carries the test's own id. The test is running while the game starts, so the file has
  // a living writer.
  const fs::path live = folder / ("settings.ini.new." + std::to_string(::getpid()) + ".0");
  // The value breaks off in the middle, as in a write that was cut short.
  std::ofstream(stray) << "volume_music = 0.";
  std::ofstream(live) << "volume_music = 0.";
  Ran ran = Run({"--headless", "--frames", "1"});
  EXPECT_EQ(ran.code, 0) << ran.err;
  EXPECT_FALSE(fs::exists(stray));
  EXPECT_TRUE(fs::exists(live));
}

TEST_F(HostileInput, AServerUrlTooLongToKeepWithARunStopsTheStart) {
  // Every kept run carries its server's URL; one the device could not read back would lose
  // the runs the popup says will be sent later.
  const std::string longest = "http://127.0.0.1:1/" + std::string(2048 - 20, 'x') + "/";
  // The part before the filling is 19 bytes, the filling 2028 and the closing slash 1, which makes
  // 2048.
  ASSERT_EQ(longest.size(), 2048u);
  Ran ran = Run({"--headless", "--frames", "2", "--server", longest});
  EXPECT_EQ(ran.code, 0) << ran.err;
  // The URL is now 2049 bytes and no longer ends in a slash. The message says 2050, so the length
  // is taken after a closing slash has been added.
  ran = Run({"--headless", "--frames", "2", "--server", longest + "x"});
  EXPECT_EQ(ran.code, 2);
  EXPECT_NE(ran.err.find("agekeeper: the server URL (setting \"server\" or --server) is 2050 bytes; at most "
                         "2048 can be kept with a run"),
            std::string::npos)
      << ran.err;
  const fs::path settings = dir_ / "config" / "agekeeper" / "settings.ini";
  // The same limit holds for a URL from the settings file: 2048 + 2 bytes and the added slash make
  // 2051.
  std::ofstream(settings) << "server = " << longest << "xx\n";
  ran = Run({"--headless", "--frames", "2"});
  EXPECT_EQ(ran.code, 2);
  EXPECT_NE(ran.err.find("is 2051 bytes"), std::string::npos) << ran.err;
}

TEST_F(HostileInput, TablesLaidInTheDataFolderItselfAreNamedWithWhereTheyGo) {
  const fs::path data = dir_ / "tables";
  fs::create_directories(data);
  // The tables lie one level too high on purpose: the game reads them from the Data folder inside
  // the one given to --data.
  std::ofstream(data / "Enemy.json") << "[]";
  std::ofstream(data / "Stage.json") << "[]";
  const fs::path log = dir_ / "game.log";
  Ran ran = Run({"--headless", "--frames", "2", "--data", data.string(), "--log-file", log.string()});
  // Misplaced tables don't stop the game; it runs on and only says so.
  EXPECT_EQ(ran.code, 0) << ran.err;
  const std::string expected =
      "--data " + data.string() +
      ": Enemy.json, Stage.json lie in the folder itself and are not read; tables go in " +
      (data / "Data").string() + "/";
  int found = 0;
  // Counts the lines that are errors and match the whole message, so that it is given once and
  // names both files in a single line.
  for (const auto& line : test::ReadLogFile(log)) found += line.level == 'E' && line.message == expected;
  EXPECT_EQ(found, 1);

  // Once they are where they belong, nothing is said.
  fs::create_directories(data / "Data");
  // Moving the same two files leaves their place as the only difference between the two runs.
  fs::rename(data / "Enemy.json", data / "Data" / "Enemy.json");
  fs::rename(data / "Stage.json", data / "Data" / "Stage.json");
  ran = Run({"--headless", "--frames", "2", "--data", data.string(), "--log-file", log.string()});
  EXPECT_EQ(ran.err.find("lie in the folder itself"), std::string::npos);
}

}  // namespace
}  // namespace ak
