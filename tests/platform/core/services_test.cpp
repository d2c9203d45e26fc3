// Resources, settings, the log's formats, random numbers and the command line.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "platform/core/command_line.h"
#include "tests/support/test_engine.h"

namespace ak {
namespace {

namespace fs = std::filesystem;

class TempDir {
 public:
  TempDir() {
    path_ = fs::temp_directory_path() /
            ("ak-test-" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()) + "-" +
             ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(path_);
    fs::create_directories(path_);
  }
  ~TempDir() { fs::remove_all(path_); }
  const fs::path& path() const { return path_; }
  void Write(const std::string& relative, const std::string& text) const {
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
  EXPECT_EQ(r.LoadText("Data/Char").value(), "[2]");
  EXPECT_FALSE(r.LoadText("Data/Stage").ok());
}

TEST(Resources, OnlyPlainRelativePathsAreResolved) {
  for (std::string_view bad :
       {"", "/etc/passwd", "../secret", "Data/../../x", "Data//Enemy", "Data\\Enemy", "Data/", "./Data"}) {
    EXPECT_FALSE(Resources::IsSafePath(bad)) << bad;
  }
  EXPECT_TRUE(Resources::IsSafePath("Objects/Player/Hunter_0"));
  EXPECT_TRUE(Resources::IsSafePath("Audio/Infinite Descent"));
}

TEST(Settings, LaterLayersWinAndBadLinesAreNamed) {
  TempDir dir;
  dir.Write("settings.ini", "# comment\nserver = http://a/\nleaderboard_id=board # trailing\n");
  Settings s;
  s.Set("server", "default");
  ASSERT_TRUE(s.LoadFile(dir.path() / "settings.ini").ok());
  EXPECT_EQ(s.GetOr("server", ""), "http://a/");
  EXPECT_EQ(s.GetOr("leaderboard_id", ""), "board");
  std::string env1 = "AGEKEEPER_SERVER=http://b/", env2 = "HOME=x";
  char* environ[] = {env1.data(), env2.data(), nullptr};
  s.LoadEnvironment(environ);
  EXPECT_EQ(s.GetOr("server", ""), "http://b/");
  EXPECT_TRUE(s.LoadFile(dir.path() / "missing.ini").ok());
  dir.Write("bad.ini", "ok = 1\nnot a setting\n");
  auto r = s.LoadFile(dir.path() / "bad.ini");
  ASSERT_FALSE(r.ok());
  EXPECT_NE(r.error().message.find("bad.ini:2"), std::string::npos);
}

TEST(LogFormat, FileLinesCarryFrameSecondsLevelAndMessage) {
  EXPECT_EQ(Log::Format({12, 0.2, LogLevel::kInfo, "Game Start"}), "12\t0.200\tI\tGame Start");
  EXPECT_EQ(Log::Format({3, 1.23456, LogLevel::kError, "bad"}), "3\t1.235\tE\tbad");
}

using LogFile = test::TestEngine;
TEST_F(LogFile, LinesGoToTheFileStampedWithTheFrame) {
  TempDir dir;
  ASSERT_TRUE(engine.log().OpenFile((dir.path() / "run.log").string()));
  Step(3);
  LogInfo("hello");
  LogError("oops");
  std::ifstream in(dir.path() / "run.log");
  std::string a, b;
  std::getline(in, a);
  std::getline(in, b);
  EXPECT_EQ(a, "3\t0.033\tI\thello");
  EXPECT_EQ(b, "3\t0.033\tE\toops");
}

TEST(RandomNumbers, SameSeedSameDrawsAndRangesHold) {
  Random a(7), b(7);
  bool sawLow = false, sawHigh = false;
  for (int i = 0; i < 2000; ++i) {
    float f = a.Range(-1.2f, 3.5f);
    EXPECT_EQ(f, b.Range(-1.2f, 3.5f));
    EXPECT_GE(f, -1.2f);
    EXPECT_LE(f, 3.5f);
    int32_t n = a.Range(0, 3);
    EXPECT_EQ(n, b.Range(0, 3));
    ASSERT_GE(n, 0);
    ASSERT_LT(n, 3);
    sawLow |= n == 0;
    sawHigh |= n == 2;
  }
  EXPECT_TRUE(sawLow && sawHigh);
  EXPECT_EQ(a.Range(0, 0), 0) << "an empty range yields its start";
}

ParsedCommandLine Parse(std::vector<std::string> args) {
  args.insert(args.begin(), "agekeeper");
  std::vector<const char*> argv;
  for (auto& s : args) argv.push_back(s.c_str());
  return ParseCommandLine(static_cast<int>(argv.size()), argv.data());
}

TEST(CommandLineOptions, GoodOptionsAreRead) {
  auto p = Parse({"--headless", "--frames", "10", "--seed", "42", "--platform", "android", "--scene", "Stage",
                  "--server", "http://127.0.0.1:9/", "--fixed-dt", "0.02", "--log-file", "x.log"});
  ASSERT_TRUE(p.options);
  EXPECT_TRUE(p.options->headless);
  EXPECT_EQ(*p.options->frames, 10);
  EXPECT_EQ(*p.options->seed, 42u);
  EXPECT_EQ(p.options->platform, "android");
  EXPECT_EQ(p.options->scene, "Stage");
  EXPECT_DOUBLE_EQ(p.options->fixedDt, 0.02);
}

TEST(CommandLineOptions, BadOptionsAreAClearErrorWithExitCodeTwo) {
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
  EXPECT_FALSE(help.options);
  EXPECT_EQ(help.exitCode, 0);
  EXPECT_NE(help.output.find("--headless"), std::string::npos);
}

}  // namespace
}  // namespace ak
