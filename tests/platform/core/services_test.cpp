// Resources, settings, the log's formats, random numbers and the command line.
#include <gtest/gtest.h>
#include <pwd.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>

#include "platform/core/command_line.h"
#include "platform/core/durable_file.h"
#include "tests/support/test_engine.h"

namespace ak {
namespace {

namespace fs = std::filesystem;

// Exercises the engine's services against real files, real environment variables and real
// processes. TempDir gives each test a folder of its own, into which it writes the files a service
// then reads. Size limits are tested at the last allowed value and one past it, and refused input
// must leave nothing behind. Small helpers read a log back as lines, supply the pid of a finished
// process and turn a list of words into a parsed command line.
class TempDir {
 public:
  TempDir() {
    path_ = fs::temp_directory_path() /
            ("ak-test-" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()) + "-" +
             ::testing::UnitTest::GetInstance()->current_test_info()->name());
    // The name repeats for the same seed and test, so whatever an interrupted run left there is
    // cleared first.
    fs::remove_all(path_);
    fs::create_directories(path_);
  }
  ~TempDir() { fs::remove_all(path_); }
  const fs::path& path() const { return path_; }
  void Write(const std::string& relative, const std::string& text) const {
    // An ofstream makes no folders, so the parents are made here and tests can name nested files
    // freely.
    fs::create_directories((path_ / relative).parent_path());
    std::ofstream(path_ / relative) << text;
  }

 private:
  fs::path path_;
};

TEST(Resources, AnOverlayFolderReplacesTheShippedFile) {
  TempDir root, overlay;
  root.Write("shipped/Data/Enemy.json", "[1]");
  root.Write("shipped/Data/Char.json", "[2]");
  overlay.Write("Data/Enemy.json", "[3]");
  Resources r;
  r.SetRoot(root.path() / "shipped");
  r.AddOverlay(overlay.path());
  EXPECT_EQ(r.LoadText("Data/Enemy").value(), "[3]");
  // The overlay lacks this file, so the lookup falls back to the root: an overlay replaces single
  // files, not the whole tree.
  EXPECT_EQ(r.LoadText("Data/Char").value(), "[2]");
  EXPECT_FALSE(r.LoadText("Data/Stage").ok());
}

TEST(Resources, ATextOverSixteenMebibytesIsRefused) {
  TempDir root;
  root.Write("Data/Full.json", "");
  root.Write("Data/Over.json", "");
  // Growing an empty file sets its size without writing sixteen mebibytes out. The first file is
  // exactly at the limit and must load whole; the second is one byte over and must be refused.
  fs::resize_file(root.path() / "Data/Full.json", Resources::kMaxTextBytes);
  fs::resize_file(root.path() / "Data/Over.json", Resources::kMaxTextBytes + 1);
  Resources r;
  r.SetRoot(root.path());
  EXPECT_EQ(r.LoadText("Data/Full").value().size(), Resources::kMaxTextBytes);
  auto over = r.LoadText("Data/Over");
  ASSERT_FALSE(over.ok());
  EXPECT_EQ(over.error().message, "is over 16 MiB");
}

TEST(Resources, OnlyPlainRelativePathsAreResolved) {
  // Each entry breaks the rule in its own way: empty, absolute, climbing out at once or after a
  // plain folder, an empty part in the middle or at the end, a backslash, and a dot part.
  for (std::string_view bad :
       {"", "/etc/passwd", "../secret", "Data/../../x", "Data//Enemy", "Data\\Enemy", "Data/", "./Data"}) {
    EXPECT_FALSE(Resources::IsSafePath(bad)) << bad;
  }
  EXPECT_TRUE(Resources::IsSafePath("Objects/Player/Hunter_0"));
  // A space inside a name is allowed.
  EXPECT_TRUE(Resources::IsSafePath("Audio/Infinite Descent"));
}

TEST(Settings, LaterLayersWinAndBadLinesAreNamed) {
  TempDir dir;
  dir.Write("settings.ini", "# comment\nserver = http://a/\nleaderboard_id=board # trailing\n");
  Settings s;
  // The order of the calls is the order of the layers: this default is replaced by the file, and
  // the file's value by the environment.
  s.Set("server", "default");
  ASSERT_TRUE(s.LoadFile(dir.path() / "settings.ini").ok());
  EXPECT_EQ(s.GetOr("server", ""), "http://a/");
  // The value ends before the trailing comment, and the spaces around it are dropped.
  EXPECT_EQ(s.GetOr("leaderboard_id", ""), "board");
  // The prefix is taken off and the rest matches the lower-case key, so AGEKEEPER_SERVER sets
  // server.
  std::string env1 = "AGEKEEPER_SERVER=http://b/", env2 = "HOME=x";
  // The list ends with a null pointer, as the process's own environment does, since no length is
  // passed.
  char* environ[] = {env1.data(), env2.data(), nullptr};
  s.LoadEnvironment(environ);
  EXPECT_EQ(s.GetOr("server", ""), "http://b/");
  // A settings file is optional, so one that does not exist counts as success and changes nothing.
  EXPECT_TRUE(s.LoadFile(dir.path() / "missing.ini").ok());
  dir.Write("bad.ini", "ok = 1\nnot a setting\n");
  auto r = s.LoadFile(dir.path() / "bad.ini");
  ASSERT_FALSE(r.ok());
  EXPECT_NE(r.error().message.find("bad.ini:2"), std::string::npos);
}

TEST(LogFormat, FileLinesCarryFrameSecondsLevelAndMessage) {
  EXPECT_EQ(Log::Format({12, 0.2, LogLevel::kInfo, "Game Start"}), "12\t0.200\tI\tGame Start");
  // Seconds are rounded to three decimals, not cut: 1.23456 becomes 1.235.
  EXPECT_EQ(Log::Format({3, 1.23456, LogLevel::kError, "bad"}), "3\t1.235\tE\tbad");
}

using LogFile = test::TestEngine;
TEST_F(LogFile, LinesGoToTheFileStampedWithTheFrame) {
  TempDir dir;
  ASSERT_TRUE(engine.log().OpenFile((dir.path() / "run.log").string()));
  Step(3);
  LogInfo("hello");
  LogError("oops");
  // The log is still open here, so each line must reach the file as it is logged; text held in a
  // buffer would be missing from this read.
  std::ifstream in(dir.path() / "run.log");
  std::string a, b;
  std::getline(in, a);
  std::getline(in, b);
  // The first frame is at time zero, so the third is two sixtieths of a second in: 0.033.
  EXPECT_EQ(a, "3\t0.033\tI\thello");
  EXPECT_EQ(b, "3\t0.033\tE\toops");
}

std::vector<std::string> FileLines(const fs::path& file) {
  std::vector<std::string> lines;
  std::ifstream in(file);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

TEST_F(LogFile, AMessageOverFourKibibytesIsCutWithItsLength) {
  TempDir dir;
  ASSERT_TRUE(engine.log().OpenFile((dir.path() / "run.log").string()));
  engine.log().SetCapture(true);
  struct Case {
    std::string message;
    std::string kept;
  };
  const std::string exact(4096, 'a');
  // A two-byte letter across the cut is left out whole.
  const std::string straddling = std::string(4095, 'b') + "\xc3\xa9" + "tail";
  // The length named is that of the whole message. In the last case the two-byte letter takes
  // bytes 4096 and 4097, so only 4095 bytes are kept out of 4095 + 2 + 4 = 4101.
  const std::vector<Case> cases = {
      {exact, exact},
      {exact + "z", exact + " [cut: 4097 bytes in all]"},
      {std::string(10'000'000, 'n'), std::string(4096, 'n') + " [cut: 10000000 bytes in all]"},
      {straddling, std::string(4095, 'b') + " [cut: 4101 bytes in all]"},
  };
  for (const Case& c : cases) LogError(c.message);
  std::vector<std::string> lines = FileLines(dir.path() / "run.log");
  ASSERT_EQ(lines.size(), cases.size());
  // The captured messages are checked along with the file, so the cut has to apply to both.
  ASSERT_EQ(Messages().size(), cases.size());
  for (size_t i = 0; i < cases.size(); ++i) {
    EXPECT_EQ(lines[i], "0\t0.000\tE\t" + cases[i].kept) << i;
    EXPECT_EQ(Messages()[i], cases[i].kept) << i;
  }
}

TEST_F(LogFile, ALineRepeatedMoreThanAHundredTimesIsSummarised) {
  TempDir dir;
  const fs::path file = dir.path() / "run.log";
  ASSERT_TRUE(engine.log().OpenFile(file.string()));
  for (int i = 0; i < 100; ++i) LogInfo("same");  // exactly the limit: all written
  LogInfo("other\nline");
  for (int i = 0; i < 250; ++i) {
    // The frame moves on after the limit of 100 is reached, which shows that a new stamp does not
    // make a repeated message a new line.
    if (i == 120) Step();
    LogInfo("again");
  }
  LogError("again");  // another level is another line
  std::vector<std::string> lines = FileLines(file);
  auto count = [&](const std::string& line) { return std::count(lines.begin(), lines.end(), line); };
  EXPECT_EQ(count("0\t0.000\tI\tsame"), 100);
  EXPECT_EQ(count("0\t0.000\tI\tother line"), 1) << "a newline in a message stays inside its line";
  // The hundred written lines are counted under both stamps, so a line wrongly written after the
  // frame change would show as well.
  EXPECT_EQ(count("0\t0.000\tI\tagain") + count("1\t0.000\tI\tagain"), 100);
  // 250 were logged and 100 written, which leaves 150. The summary appears when a different line
  // ends the run.
  EXPECT_EQ(count("1\t0.000\tI\tThe line above was repeated 150 more times"), 1)
      << "stamped with the last repeat";
  // The hundred "same", the one "other line", the hundred "again", the summary and the closing
  // error.
  EXPECT_EQ(lines.size(), 100u + 1 + 100 + 1 + 1);
  EXPECT_EQ(lines.back(), "1\t0.000\tE\tagain");
  // 250 at info level and one error: what the tests see includes the repeats left out of the file.
  EXPECT_EQ(Count("again"), 251) << "tests read every line";

  // A log that ends inside a run of repeats writes its summary as it closes.
  const fs::path other = dir.path() / "other.log";
  {
    // Lives in its own block so that its destructor has written the summary before the file is
    // read.
    Log log;
    log.SetStderr(false);
    ASSERT_TRUE(log.OpenFile(other.string()));
    for (int i = 0; i < 105; ++i) log.Info("last");
  }
  lines = FileLines(other);
  ASSERT_EQ(lines.size(), 101u);
  EXPECT_EQ(lines.back(), "0\t0.000\tI\tThe line above was repeated 5 more times");
}

TEST(Settings, AFileOverOneMebibyteIsRefusedWhole) {
  TempDir dir;
  const std::string line = "server = http://big/\n";
  std::string text;
  while (text.size() + line.size() <= Settings::kMaxFileBytes) text += line;
  // Whole lines rarely fill the limit exactly, so the gap is closed with a run of # that reads as
  // a comment. The file is then as large as allowed and still valid.
  text.append(Settings::kMaxFileBytes - text.size(), '#');
  dir.Write("full.ini", text);
  Settings s;
  ASSERT_TRUE(s.LoadFile(dir.path() / "full.ini").ok());
  EXPECT_EQ(s.GetOr("server", ""), "http://big/");

  // The good setting comes first on purpose: a loader that took lines as it read them would have
  // stored it before meeting the limit.
  dir.Write("over.ini", "server = http://over/\n" + text);
  Settings t;
  auto r = t.LoadFile(dir.path() / "over.ini");
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error().message, "settings file " + (dir.path() / "over.ini").string() + " is over 1 MiB");
  EXPECT_FALSE(t.Get("server")) << "nothing of a refused file is taken";
}

// Every file the game keeps is written beside, flushed and renamed; a write that fails leaves
// the old file as it was and no temporary file behind.
TEST(DurableFile, ReplacesWholeOrLeavesNoTrace) {
  TempDir dir;
  const auto file = dir.path() / "sub" / "kept.ini";
  // The folder "sub" does not exist yet, so the write has to make it.
  ASSERT_TRUE(WriteFileDurably(file, "one\n").ok());
  ASSERT_TRUE(WriteFileDurably(file, "two\n").ok());
  std::ifstream in(file);
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  EXPECT_EQ(text, "two\n");
  // Only the owner may read and write the file, whatever the test's umask is set to allow.
  EXPECT_EQ(fs::status(file).permissions() & fs::perms::all, fs::perms::owner_read | fs::perms::owner_write);

  // A folder in the way of the rename: the write fails, and leaves nothing beside it.
  const auto blocked = dir.path() / "blocked";
  // A file cannot be renamed onto a folder, so the write fails at its last step, when its
  // temporary file already exists and has to be removed again.
  fs::create_directories(blocked / "inside");
  auto r = WriteFileDurably(blocked, "three\n");
  ASSERT_FALSE(r.ok());
  EXPECT_NE(r.error().message.find("cannot rename onto"), std::string::npos) << r.error().message;
  std::vector<std::string> left;
  // The walk goes through every level, so a temporary file left in any folder of the tree would
  // appear in the list.
  for (const auto& entry : fs::recursive_directory_iterator(dir.path()))
    left.push_back(entry.path().filename());
  // Directory order is not defined, so the names are sorted before they are compared.
  std::sort(left.begin(), left.end());
  EXPECT_EQ(left, (std::vector<std::string>{"blocked", "inside", "kept.ini", "sub"}));

  Settings s;
  s.Set("volume_music", "0.5");
  s.Set("volume_effects", "1");
  // A listed key that has no value is skipped, not written out empty, so reading the file back
  // does not find it.
  ASSERT_TRUE(s.SaveFile(file, {"volume_music", "missing", "volume_effects"}).ok());
  Settings back;
  ASSERT_TRUE(back.LoadFile(file).ok());
  EXPECT_EQ(back.GetOr("volume_music", ""), "0.5");
  EXPECT_EQ(back.GetOr("volume_effects", ""), "1");
  EXPECT_FALSE(back.Get("missing"));
}

// A pid no process has any more: a child's, once it has exited and been waited for.
pid_t GonePid() {
  const pid_t child = ::fork();
  // The child leaves by _exit so that it neither runs the parent's exit handlers nor flushes its
  // copy of the buffered test output a second time.
  if (child == 0) ::_exit(0);
  // Until it is waited for, an exited child stays in the process table and its pid still counts as
  // taken; the wait releases it.
  int status = 0;
  ::waitpid(child, &status, 0);
  return child;
}

// The first of two writers keeps the file (the server's secret): a second write answers success
// and leaves the first text, and neither leaves a temporary file.
TEST(DurableFile, KeepingTheFileLetsTheFirstWriterWin) {
  TempDir dir;
  const auto file = dir.path() / "secret";
  ASSERT_TRUE(WriteFileDurably(file, "first", Existing::kKeep).ok());
  // Finding the file already there is success, not an error, so a caller that needs the text in
  // force has to read the file afterwards.
  ASSERT_TRUE(WriteFileDurably(file, "second", Existing::kKeep).ok());
  std::ifstream in(file);
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  EXPECT_EQ(text, "first");
  EXPECT_EQ(fs::status(file).permissions() & fs::perms::all, fs::perms::owner_read | fs::perms::owner_write);
  // The secret is the one entry left in the folder, so the losing write has removed its temporary
  // file too.
  EXPECT_EQ(std::distance(fs::directory_iterator(dir.path()), fs::directory_iterator()), 1);
}

// A kill between the write and the rename leaves a temporary file; the next start removes it,
// but never one a live process is still writing, nor a file of another name.
TEST(DurableFile, StraysOfGoneWritersAreRemovedAndLiveOnesKept) {
  TempDir dir;
  // The parent process is certain to be running while the test does, which makes it a live writer
  // other than this process.
  const std::string gone = std::to_string(GonePid()), live = std::to_string(::getppid());
  // A temporary name is the final name, then .new., the writer's pid, a dot and a number. Both
  // strays have that full form and a pid that is gone.
  const std::vector<std::string> strays = {"kept.ini.new." + gone + ".0", "a.akreplay.new." + gone + ".17"};
  // Each name misses one condition: no suffix at all, a live writer, no pid, no number after the
  // pid, nothing before the suffix, a negative pid, and a number with a letter after it.
  const std::vector<std::string> kept = {
      "kept.ini",   "kept.ini.new." + live + ".3", "notes.new.txt", "x.new." + gone, ".new." + gone + ".1",
      "y.new.-1.2", "z.new." + gone + ".2a"};
  for (const auto& name : strays) dir.Write(name, "part");
  for (const auto& name : kept) dir.Write(name, "whole");
  EXPECT_EQ(RemoveStrayWrites(dir.path()), 2);
  for (const auto& name : strays) EXPECT_FALSE(fs::exists(dir.path() / name)) << name;
  for (const auto& name : kept) EXPECT_TRUE(fs::exists(dir.path() / name)) << name;
  // A folder that does not exist holds no strays, so the answer is 0 and not a failure.
  EXPECT_EQ(RemoveStrayWrites(dir.path() / "no-such-folder"), 0);
}

// A named pipe or a folder where the settings file should be: a clear refusal at once, never
// a start that waits for a writer that never comes.
TEST(Settings, OnlyARegularFileIsRead) {
  TempDir dir;
  // Opening a pipe for reading normally blocks until something opens it for writing. A loader that
  // did so here would hang the test, so the file's type has to be known first.
  ASSERT_EQ(::mkfifo((dir.path() / "pipe.ini").c_str(), 0600), 0);
  std::filesystem::create_directory(dir.path() / "folder.ini");
  for (const char* name : {"pipe.ini", "folder.ini"}) {
    Settings s;
    auto r = s.LoadFile(dir.path() / name);
    ASSERT_FALSE(r.ok()) << name;
    EXPECT_EQ(r.error().message, "settings file " + (dir.path() / name).string() + " is not a regular file");
  }
}

// The folders follow the XDG rules: a relative path in a variable is ignored, and without HOME
// the account's own home is used, never the current folder.
TEST(Settings, FoldersFollowTheXdgRules) {
  // The environment belongs to the whole process, so the old values are kept for the tests that
  // follow. An empty optional marks a variable that was not set, which is not the same as one set
  // to an empty text.
  struct Saved {
    const char* name;
    std::optional<std::string> value;
  };
  std::vector<Saved> saved;
  for (const char* name : {"HOME", "XDG_CONFIG_HOME", "XDG_DATA_HOME"}) {
    const char* v = std::getenv(name);
    saved.push_back({name, v ? std::optional<std::string>(v) : std::nullopt});
  }
  const passwd* pw = ::getpwuid(::getuid());
  ASSERT_TRUE(pw && pw->pw_dir);
  // Copied at once, because getpwuid returns storage of its own that a later call may overwrite,
  // and the code under test may look up the account as well.
  const std::filesystem::path account = pw->pw_dir;
  struct Case {
    const char* home;  // nullptr: unset
    const char* config;
    const char* data;
    std::filesystem::path wanted_config;
    std::filesystem::path wanted_data;
  };
  // In order: absolute folders are used as given; unset ones fall back to HOME; relative ones are
  // treated as unset; and without HOME, or with a relative one, the account's home takes its
  // place.
  const Case cases[] = {
      {"/h", "/c", "/d", "/c/agekeeper", "/d/agekeeper"},
      {"/h", nullptr, nullptr, "/h/.config/agekeeper", "/h/.local/share/agekeeper"},
      {"/h", "rel/c", "./d", "/h/.config/agekeeper", "/h/.local/share/agekeeper"},
      {nullptr, nullptr, nullptr, account / ".config/agekeeper", account / ".local/share/agekeeper"},
      {"relative", nullptr, nullptr, account / ".config/agekeeper", account / ".local/share/agekeeper"},
  };
  for (const Case& c : cases) {
    auto put = [](const char* name, const char* value) {
      if (value) {
        ::setenv(name, value, 1);
      } else {
        ::unsetenv(name);
      }
    };
    // All three are set or cleared for each case, so nothing carries over from the case before.
    put("HOME", c.home);
    put("XDG_CONFIG_HOME", c.config);
    put("XDG_DATA_HOME", c.data);
    EXPECT_EQ(Settings::ConfigFolder(), c.wanted_config) << (c.home ? c.home : "(no HOME)");
    EXPECT_EQ(Settings::DataFolder(), c.wanted_data) << (c.home ? c.home : "(no HOME)");
  }
  // This is reached even when a case fails: the checks in the loop do not end the test, and the
  // ones that do stand before the first change.
  for (const Saved& s : saved) {
    if (s.value) {
      ::setenv(s.name, s.value->c_str(), 1);
    } else {
      ::unsetenv(s.name);
    }
  }
}

TEST(RandomNumbers, SameSeedSameDrawsAndRangesHold) {
  // Both generators must be asked for the same ranges in the same order. One extra draw from
  // either would shift all that follow and break the comparison.
  Random a(7), b(7);
  bool sawLow = false, sawHigh = false;
  for (int i = 0; i < 2000; ++i) {
    float f = a.Range(-1.2f, 3.5f);
    EXPECT_EQ(f, b.Range(-1.2f, 3.5f));
    EXPECT_GE(f, -1.2f);
    EXPECT_LE(f, 3.5f);
    // For whole numbers the upper end is left out, so this yields 0, 1 or 2, while the float range
    // above is allowed to touch its end.
    int32_t n = a.Range(0, 3);
    EXPECT_EQ(n, b.Range(0, 3));
    ASSERT_GE(n, 0);
    ASSERT_LT(n, 3);
    // Seeing both 0 and 2 shows that the range is used to its edges; with a fixed seed the outcome
    // is the same on every run.
    sawLow |= n == 0;
    sawHigh |= n == 2;
  }
  EXPECT_TRUE(sawLow && sawHigh);
  EXPECT_EQ(a.Range(0, 0), 0) << "an empty range yields its start";
}

ParsedCommandLine Parse(std::vector<std::string> args) {
  // The first argument is the program's name, as in main, so the options start at index 1.
  args.insert(args.begin(), "agekeeper");
  // These point into the strings of args, which must therefore stay unchanged until the parse is
  // done.
  std::vector<const char*> argv;
  for (auto& s : args) argv.push_back(s.c_str());
  return ParseCommandLine(static_cast<int>(argv.size()), argv.data());
}

TEST(CommandLineOptions, GoodOptionsAreRead) {
  auto p = Parse({"--headless", "--frames", "10", "--seed", "42", "--platform", "android", "--scene", "Stage",
                  "--server", "http://127.0.0.1:9/", "--fixed-dt", "0.02", "--log-file", "x.log"});
  // The lines below read through the optional, so the test has to stop here if it is empty.
  ASSERT_TRUE(p.options);
  EXPECT_TRUE(p.options->headless);
  EXPECT_EQ(*p.options->frames, 10);
  EXPECT_EQ(*p.options->seed, 42u);
  EXPECT_EQ(p.options->platform, "android");
  EXPECT_EQ(p.options->scene, "Stage");
  EXPECT_DOUBLE_EQ(p.options->fixedDt, 0.02);
}

TEST(CommandLineOptions, BadOptionsAreAClearErrorWithExitCodeTwo) {
  // Among these are an unknown option, values that are no number or out of range, an unknown
  // platform, a missing folder, two ways of limiting the run given together, and an option without
  // its value.
  const std::vector<std::vector<std::string>> cases = {
      {"--bogus"},
      {"--frames", "ten"},
      {"--frames", "-3"},
      {"--fixed-dt", "0"},
      {"--platform", "ios"},
      {"--data", "/no/such/folder/anywhere"},
      {"--frames", "5", "--seconds", "2"},
      {"--seconds"},
  };
  for (const auto& args : cases) {
    auto p = Parse(args);
    EXPECT_FALSE(p.options) << args[0];
    EXPECT_EQ(p.exitCode, 2) << args[0];
    EXPECT_NE(p.output.find("agekeeper: "), std::string::npos) << args[0];
  }
  auto help = Parse({"--help"});
  // Help gives no options either, so a caller cannot take their absence for an error; the exit
  // code tells the two apart.
  EXPECT_FALSE(help.options);
  EXPECT_EQ(help.exitCode, 0);
  EXPECT_NE(help.output.find("--headless"), std::string::npos);
}

}  // namespace
}  // namespace ak
