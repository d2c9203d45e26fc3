/*
 * Checks how the text of an input script becomes a list of timed events, and how faulty text
 * becomes one error that names its line. Most tests pass a string straight to ParseInputScript and
 * inspect either the events or the message. The last one goes through LoadInputScript, which puts
 * the file's path in front of the parser's message. Line numbers count from 1 and include blank
 * and comment lines, so they match what an editor shows. Messages are compared whole, so any
 * change of wording has to be made here too.
 */
#include "platform/input/input_script.h"

#include <gtest/gtest.h>

#include <unistd.h>
#include <cstdlib>
#include <filesystem>
#include <fstream>

namespace ak {
namespace {

using Kind = ScriptedInput::Kind;

TEST(InputScript, ReadsEveryKindOfEvent) {
  auto r = ParseInputScript(
      "# a comment line\n"
      "\n"
      "0 key-down Space   # trailing comment\n"
      "0.5\tkey-up Escape\r\n"
      "1 axis Horizontal -0.25\n"
      "1.5 pointer-down 100 200.5\n"
      "1.5 pointer-move 110 210\n"
      "2 pointer-up 120 220\n"
      "3 click StartBtn");
  ASSERT_TRUE(r) << r.error().message;
  const auto& e = r.value();
  ASSERT_EQ(e.size(), 7u);
  EXPECT_EQ(e[0].kind, Kind::kKeyDown);
  EXPECT_EQ(e[0].key, Key::kSpace);
  EXPECT_EQ(e[0].line, 3);
  EXPECT_EQ(e[1].kind, Kind::kKeyUp);
  EXPECT_EQ(e[1].key, Key::kEscape);
  EXPECT_DOUBLE_EQ(e[1].time, 0.5);
  EXPECT_EQ(e[2].kind, Kind::kAxis);
  EXPECT_EQ(e[2].name, "Horizontal");
  EXPECT_FLOAT_EQ(e[2].value, -0.25f);
  EXPECT_EQ(e[3].kind, Kind::kPointerDown);
  EXPECT_EQ(e[3].position, (Vec2{100, 200.5f}));
  EXPECT_EQ(e[4].kind, Kind::kPointerMove);
  EXPECT_EQ(e[5].kind, Kind::kPointerUp);
  EXPECT_EQ(e[6].kind, Kind::kClick);
  EXPECT_EQ(e[6].name, "StartBtn");
  EXPECT_EQ(e[6].line, 9);
}

TEST(InputScript, NamesTheStagesKeysAsTheButtonsShowThem) {
  auto r = ParseInputScript("0 key-down Q\n0 key-down 1\n0 key-up 2\n");
  ASSERT_TRUE(r) << r.error().message;
  ASSERT_EQ(r.value().size(), 3u);
  EXPECT_EQ(r.value()[0].key, Key::kQ);
  EXPECT_EQ(r.value()[1].key, Key::k1);
  EXPECT_EQ(r.value()[2].key, Key::k2);
  // Turning a key into its name and back must give the same key, so the two lookups have to stay
  // in step.
  for (Key k : {Key::kQ, Key::k1, Key::k2}) EXPECT_EQ(KeyFromName(KeyName(k)), k);
}

TEST(InputScript, OrdersByTimeKeepingTheFileOrderOfEqualTimes) {
  auto r = ParseInputScript("2 key-down A\n1 key-down W\n1 key-up W\n");
  ASSERT_TRUE(r);
  ASSERT_EQ(r->size(), 3u);
  EXPECT_EQ(r.value()[0].line, 2);
  EXPECT_EQ(r.value()[1].line, 3);
  EXPECT_EQ(r.value()[2].line, 1);
}

struct BadScript {
  const char* text;
  const char* error;
};

// GoogleTest finds this function through the argument's namespace, so it has to stay beside
// BadScript. It makes a failing case show its expected message instead of raw bytes.
void PrintTo(const BadScript& b, std::ostream* os) {
  *os << b.error;
}

class InputScriptErrors : public ::testing::TestWithParam<BadScript> {};

TEST_P(InputScriptErrors, NameTheLine) {
  auto r = ParseInputScript(GetParam().text);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().message, GetParam().error);
}

// Two cases concern range rather than spelling: 1e999 is too large for a double, while 1e300 fits
// a double but not the float a position is stored in. "Two Words" is refused because spaces
// separate arguments, so a clicked name cannot contain one.
INSTANTIATE_TEST_SUITE_P(
    Cases, InputScriptErrors,
    ::testing::Values(BadScript{"0 key-down X", "line 1: unknown key \"X\""},
                      BadScript{"# ok\n0 key-down Space\nsoon key-up Space",
                                "line 3: bad time \"soon\" (game seconds, 0 or more)"},
                      BadScript{"-1 key-down Space", "line 1: bad time \"-1\" (game seconds, 0 or more)"},
                      BadScript{"1e999 key-down Space",
                                "line 1: bad time \"1e999\" (game seconds, 0 or more)"},
                      BadScript{"\n\n2", "line 3: an event is missing after the time"},
                      BadScript{"0 jump", "line 1: unknown event \"jump\""},
                      BadScript{"0 key-down", "line 1: key-down takes 1 argument, got 0"},
                      BadScript{"0 key-up Space Space", "line 1: key-up takes 1 argument, got 2"},
                      BadScript{"0 axis Sideways 0.5", "line 1: unknown axis \"Sideways\""},
                      BadScript{"0 axis Vertical 1.5", "line 1: axis value \"1.5\" is not in -1..1"},
                      BadScript{"0 axis Vertical", "line 1: axis takes 2 arguments, got 1"},
                      BadScript{"0 pointer-down 10 ten", "line 1: bad pointer position \"10 ten\""},
                      BadScript{"0 pointer-move 10", "line 1: pointer-move takes 2 arguments, got 1"},
                      BadScript{"0 pointer-down 1e300 5", "line 1: bad pointer position \"1e300 5\""},
                      BadScript{"0 click", "line 1: click takes 1 argument, got 0"},
                      BadScript{"0 click Two Words", "line 1: click takes 1 argument, got 2"}));

TEST(InputScript, ALineMayHaveFourKibibytes) {
  const std::string event = "0 key-down Space ";
  // The event text has 17 bytes and the # one more, so 4078 letters fill the line to 4096. The
  // comment counts towards the length and the newline does not; one more letter gives the 4097 in
  // the error.
  const std::string full = event + "#" + std::string(kMaxInputScriptLine - event.size() - 1, 'x');
  ASSERT_EQ(full.size(), 4096u);
  auto ok = ParseInputScript("# first\n" + full + "\n");
  ASSERT_TRUE(ok) << ok.error().message;
  EXPECT_EQ(ok->size(), 1u);
  auto over = ParseInputScript("# first\n" + full + "x\n");
  ASSERT_FALSE(over);
  EXPECT_EQ(over.error().message, "line 2: is 4097 bytes long, over the 4 KiB a line may have");
}

TEST(InputScript, FileErrorsNameThePath) {
  // The process id keeps test programs running at the same time out of each other's folder.
  auto dir = std::filesystem::temp_directory_path() / ("ak_input_script_" + std::to_string(::getpid()));
  std::filesystem::create_directories(dir);
  auto file = dir / "bad.txt";
  std::ofstream(file) << "0 key-down Space\n1 key-down Nope\n";
  auto bad = LoadInputScript(file);
  ASSERT_FALSE(bad);
  // A parse error follows the path after a comma, because it begins with its own line number. A
  // file that cannot be read has no line to name, so its reason follows a colon.
  EXPECT_EQ(bad.error().message, "input script " + file.string() + ", line 2: unknown key \"Nope\"");
  auto missing = LoadInputScript(dir / "missing.txt");
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().message, "input script " + (dir / "missing.txt").string() + ": cannot be read");
  std::filesystem::remove_all(dir);
}

}  // namespace
}  // namespace ak
