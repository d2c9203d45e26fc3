/*
 * Runs the asset checker on small broken and sound inputs and on the shipped assets. SVG text is
 * checked directly in memory, while rigs, clips and controllers are written to a scratch folder
 * first, because their references are looked up as files under the assets root. The table-driven
 * tests compare a finding's line and a piece of its message, so a new case needs only a new table
 * row. The last tests look at what the game itself will ask for, by removing shipped files or by
 * building a tiny game with one flawed figure.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <ostream>
#include <random>
#include <string>
#include <vector>

#include "tools/asset_check/content_check.h"
#include "tools/asset_check/svg_check.h"

namespace ak::tools {
namespace {

namespace fs = std::filesystem;

// Gives one line per finding and an empty string for none, so comparing with "" both demands a
// clean result and prints every finding when the test fails.
std::string Joined(const std::vector<Finding>& findings) {
  std::string s;
  for (const Finding& f : findings) s += f.Format() + "\n";
  return s;
}

// A scratch assets folder made for one test and removed after it.
class ScratchAssets : public ::testing::Test {
 protected:
  // The random number in the folder name keeps tests running at the same time from sharing, and
  // deleting, each other's files.
  void SetUp() override {
    root = fs::temp_directory_path() / ("ak_assets_" + std::to_string(std::random_device{}()));
    fs::create_directories(root);
  }
  void TearDown() override { fs::remove_all(root); }
  // Creates the parent folders, since opening an output file does not. The stream is a temporary
  // that closes at the end of its statement, so the text is on disk before a check reads it.
  fs::path Write(const std::string& rel, const std::string& text) {
    fs::path p = root / rel;
    fs::create_directories(p.parent_path());
    std::ofstream(p) << text;
    return p;
  }
  fs::path root;
};

// A sound part for figures to refer to, so that a finding in those tests comes from the file under
// test and not from its art.
constexpr const char* kPart =
    "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"10\" height=\"10\" viewBox=\"0 0 10 10\">\n"
    "<rect x=\"1\" y=\"1\" width=\"8\" height=\"8\" fill=\"#123456\"/>\n</svg>\n";

struct SvgCase {
  const char* name;
  const char* text;
  // Counted from 1, and compared with the first finding only.
  int line;
  // A piece of the expected message, not the whole of it.
  const char* message;
};

// GoogleTest finds this by argument lookup and prints the case's name instead of the struct's raw
// bytes.
void PrintTo(const SvgCase& c, std::ostream* os) {
  *os << c.name;
}

class BadSvg : public ::testing::TestWithParam<SvgCase> {};

TEST_P(BadSvg, IsRejectedAtItsLine) {
  const SvgCase& c = GetParam();
  const std::vector<Finding> found = CheckSvg(c.text);
  // Has to stop the test here, because front() on an empty vector is undefined.
  ASSERT_FALSE(found.empty());
  EXPECT_EQ(found.front().line, c.line) << Joined(found);
  EXPECT_NE(found.front().message.find(c.message), std::string::npos) << Joined(found);
}

#define SVG_HEAD \
  "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"10\" height=\"10\" viewBox=\"0 0 10 10\">\n"
INSTANTIATE_TEST_SUITE_P(
    Cases, BadSvg,
    ::testing::Values(
        SvgCase{"Unclosed", SVG_HEAD "<g>\n<rect width=\"1\" height=\"1\"/>\n</svg>\n", 4,
                "</svg> closes <g>"},
        SvgCase{"UnquotedValue", SVG_HEAD "<rect width=5 height=\"1\"/>\n</svg>\n", 2, "is not quoted"},
        SvgCase{"NotANumber", SVG_HEAD "\n<circle cx=\"1\" cy=\"1\" r=\"big\"/>\n</svg>\n", 3,
                "r=\"big\" is not a number"},
        SvgCase{"TextIsNotDrawn", SVG_HEAD "<text x=\"1\" y=\"1\">Hi</text>\n</svg>\n", 2,
                "<text> is not drawn"},
        SvgCase{"BadPathData", SVG_HEAD "<path d=\"M0,0 L1,1 W3\"/>\n</svg>\n", 2, "path data"},
        SvgCase{"NoRootSvg", "<g>\n</g>\n", 1, "root element must be <svg>"},
        SvgCase{"NoSize", "<svg xmlns=\"http://www.w3.org/2000/svg\">\n</svg>\n", 1,
                "needs width, height and viewBox"},
        SvgCase{"TagNeverClosed", SVG_HEAD "<rect width=\"1\"\n", 2, "never closed"},
        SvgCase{"CutShort", SVG_HEAD "<g>\n<rect width=\"1\" height=\"1\"/>\n", 2, "<g> is never closed"},
        SvgCase{"GradientInBareFractions",
                SVG_HEAD "<defs>\n<linearGradient id=\"g\" x1=\"0\" y1=\"0\" x2=\"0\" y2=\"1\">\n"
                         "</linearGradient>\n</defs>\n</svg>\n",
                3, "y2=\"1\" in bounding-box units is read as a pixel"}),
    [](const auto& info) { return std::string(info.param.name); });

// The XML declaration and a comment ahead of the root must not count as the root element.
TEST(GoodSvg, PassesWithComments) {
  EXPECT_EQ(Joined(CheckSvg(std::string("<?xml version=\"1.0\"?>\n<!-- a part -->\n") + kPart)), "");
}

// The counterpart of GradientInBareFractions: a bare 0 passes in bounding-box units, the far end
// is written as 100%, and with userSpaceOnUse a bare 10 is a proper coordinate.
TEST(GoodSvg, GradientsInPercentOrUserUnits) {
  EXPECT_EQ(Joined(CheckSvg(SVG_HEAD
                            "<defs>\n<linearGradient id=\"a\" x1=\"0%\" y1=\"0\" x2=\"0%\" y2=\"100%\">\n"
                            "</linearGradient>\n<linearGradient id=\"b\" gradientUnits=\"userSpaceOnUse\" "
                            "x1=\"0\" y1=\"0\" x2=\"0\" y2=\"10\">\n</linearGradient>\n</defs>\n</svg>\n")),
            "");
}

struct ContentCase {
  const char* name;
  const char* file;  // under the scratch assets
  const char* text;
  // Counted from 1 in the text above, whose line breaks therefore matter.
  int line;
  const char* message;
};

void PrintTo(const ContentCase& c, std::ostream* os) {
  *os << c.name;
}

// Takes the parameter through the interface class because ScratchAssets already derives from Test;
// TestWithParam would bring in a second Test base.
class BadContent : public ScratchAssets, public ::testing::WithParamInterface<ContentCase> {};

// Leaves the JSON object open after the comma, so the user must add further members and the
// closing brace.
constexpr const char* kRigHead =
    "{\n  \"bones\": [{\"name\": \"root\"}, {\"name\": \"arm\", \"parent\": \"root\"}],\n";

// Lays down a sound figure with one part and a "walk" animation before the case's own file. The
// controller cases sit in that figure's folder and are judged against its animations: "walk"
// resolves and "run" does not.
TEST_P(BadContent, NamesFileAndLine) {
  const ContentCase& c = GetParam();
  Write("Objects/T/Fig/Part.svg", kPart);
  Write("Objects/T/Fig.json",
        std::string(kRigHead) +
            "  \"slots\": [{\"name\": \"arm\", \"bone\": \"arm\", \"sprite\": \"Objects/T/Fig/Part\"}],\n"
            "  \"animations\": {\"walk\": {\"duration\": 1, \"tracks\": []}}\n}\n");
  const fs::path file = Write(c.file, c.text);
  // The third argument is the name findings carry, which is why the file expected below is the
  // relative path and not the scratch one.
  const std::vector<Finding> found = CheckFile(root, file, c.file);
  // Exactly one finding, so a single mistake must not set off follow-up reports.
  ASSERT_EQ(found.size(), 1u) << Joined(found);
  EXPECT_EQ(found[0].file, c.file);
  EXPECT_EQ(found[0].line, c.line) << Joined(found);
  EXPECT_NE(found[0].message.find(c.message), std::string::npos) << Joined(found);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, BadContent,
    ::testing::Values(
        ContentCase{"MalformedJson", "Objects/T/A.json", "{\n  \"bones\": [\n    {\"name\": \"root\"}\n  \n",
                    5, "malformed JSON"},
        ContentCase{"SlotOnMissingBone", "Objects/T/A.json",
                    "{\n  \"bones\": [{\"name\": \"root\"}],\n  \"slots\": [\n    {\"name\": \"s\", "
                    "\"bone\": \"elbow\"}\n  ]\n}\n",
                    4, "no bone \"elbow\""},
        ContentCase{"MissingPart", "Objects/T/A.json",
                    "{\n  \"bones\": [{\"name\": \"root\"}],\n  \"slots\": [\n\n    {\"name\": \"s\", "
                    "\"bone\": \"root\", "
                    "\"sprite\": \"Objects/T/Nowhere\"}\n  ]\n}\n",
                    5, "part Objects/T/Nowhere not found"},
        ContentCase{"EventTheGameIgnores", "Objects/T/A.json",
                    "{\n  \"bones\": [{\"name\": \"root\"}],\n  \"animations\": {\"go\": {\"duration\": 1, "
                    "\"tracks\": [],\n"
                    "    \"events\": [{\"time\": 0.5, \"name\": \"FireLaser\"}]}}\n}\n",
                    4, "event \"FireLaser\" is not one the game answers"},
        ContentCase{
            "SoundIndexOutOfRange", "Objects/T/A.json",
            "{\n  \"bones\": [{\"name\": \"root\"}],\n  \"animations\": {\"go\": {\"duration\": 1, "
            "\"tracks\": [],\n"
            "    \"events\": [\n      {\"time\": 0.5, \"name\": \"PlayEffectSound\", \"int\": 7}]}}\n}\n",
            5, "with 7 does nothing"},
        ContentCase{
            "SwappedSpriteMissing", "Objects/T/A.json",
            "{\n  \"bones\": [{\"name\": \"root\"}],\n  \"slots\": [{\"name\": \"s\", \"bone\": \"root\", "
            "\"sprite\": "
            "\"Objects/T/Fig/Part\"}],\n  \"animations\": {\"go\": {\"duration\": 1, \"tracks\": [\n"
            "    {\"target\": \"s\", \"property\": \"sprite\", \"keys\": [[0, \"Objects/T/Gone\"]]}]}}\n}\n",
            5, "part Objects/T/Gone not found"},
        ContentCase{"ClipKeysOutOfOrder", "Objects/T/Clip.json",
                    "{\"duration\": 1, \"tracks\": [\n  {\"target\": \"arm\", \"property\": \"x\", \"keys\": "
                    "[[0.5, 1], [0.1, 0]]}\n]}\n",
                    1, "time order"},
        ContentCase{"ControllerUnknownAnimation", "Objects/T/Fig/Controller.json",
                    "{\n  \"states\": [\n    {\"name\": \"Walk\", \"animation\": \"walk\"},\n    {\"name\": "
                    "\"Run\", \"animation\": "
                    "\"run\"}\n  ]\n}\n",
                    4, "no animation \"run\""},
        ContentCase{
            "ControllerUnknownState", "Objects/T/Fig/Controller.json",
            "{\n  \"states\": [{\"name\": \"Walk\", \"animation\": \"walk\"}],\n  \"transitions\": [\n"
            "    {\"from\": \"Walk\", \"to\": \"Fly\", \"trigger\": \"isFly\"}\n  ]\n}\n",
            4, "no state \"Fly\""},
        ContentCase{"NeitherRigNorClip", "Objects/T/A.json", "{\n  \"name\": \"x\"\n}\n", 1, "not a rig"}),
    [](const auto& info) { return std::string(info.param.name); });

// Guards against false alarms: the same kinds of reference as in the bad cases, but all of them
// resolve, and sound 1 is accepted where 7 was refused.
TEST_F(ScratchAssets, AWellFormedFigurePasses) {
  Write("Objects/T/Fig/Part.svg", kPart);
  const fs::path rig =
      Write("Objects/T/Fig.json",
            std::string(kRigHead) +
                "  \"slots\": [{\"name\": \"arm\", \"bone\": \"arm\", \"sprite\": \"Objects/T/Fig/Part\"}],\n"
                "  \"animations\": {\"walk\": {\"duration\": 1, \"tracks\": [], \"events\": [\n"
                "    {\"time\": 0, \"name\": \"PlayEffectSound\", \"int\": 1}]}}\n}\n");
  const fs::path controller = Write("Objects/T/Fig/Controller.json",
                                    "{\"states\": [{\"name\": \"Walk\", \"animation\": \"walk\"}]}\n");
  EXPECT_EQ(Joined(CheckFile(root, rig, "rig")), "");
  EXPECT_EQ(Joined(CheckFile(root, controller, "controller")), "");
}

// Without AK_SOURCE_DIR the assets are looked for under the working directory, so the tests then
// have to be started from the source root.
fs::path ShippedAssets() {
  const char* source = std::getenv("AK_SOURCE_DIR");
  return fs::path(source ? source : ".") / "assets";
}

TEST(ShippedAssets, EveryFileAndEveryPathTheGameAsksForPasses) {
  const fs::path assets = ShippedAssets();
  // Stops with the path when the folder is wrong, instead of failing with findings about missing
  // files.
  ASSERT_TRUE(fs::is_directory(assets / "Objects")) << assets;
  EXPECT_EQ(Joined(CheckAssets(assets)), "");
}

// The shipped art with one file taken away: the check names what the game would miss.
struct MissingCase {
  const char* name;
  // Relative to the assets root, and has to exist in the shipped art.
  const char* removed;
  const char* message;
};

void PrintTo(const MissingCase& c, std::ostream* os) {
  *os << c.name;
}

// Uses the scratch folder so that files are removed from a copy and never from the shipped assets.
class MissingFromShipped : public ScratchAssets, public ::testing::WithParamInterface<MissingCase> {};

TEST_P(MissingFromShipped, IsNamed) {
  fs::copy(ShippedAssets() / "Data", root / "Data", fs::copy_options::recursive);
  fs::copy(ShippedAssets() / "Objects", root / "Objects", fs::copy_options::recursive);
  fs::copy(ShippedAssets() / "GameUI", root / "GameUI", fs::copy_options::recursive);
  // remove() returns false when there was nothing to delete, so a row whose path has gone stale
  // fails here rather than testing an untouched copy.
  ASSERT_TRUE(fs::remove(root / GetParam().removed)) << GetParam().removed;
  const std::string found = Joined(CheckGamePaths(root));
  // Searches the joined text instead of counting, since one missing file may lead to several
  // findings.
  EXPECT_NE(found.find(GetParam().message), std::string::npos) << found;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, MissingFromShipped,
    ::testing::Values(
        MissingCase{"CharacterOfTheLastAge", "Objects/Player/Warrior_2.json",
                    "the figure Objects/Player/Warrior_2"},
        MissingCase{"CharacterController", "Objects/Player/Slinger_1/Controller.json",
                    "Objects/Player/Slinger_1 needs its controller"},
        MissingCase{"Projectile", "Objects/Player/Axe_1.svg", "shows Objects/Player/Axe_1"},
        MissingCase{"Enemy", "Objects/Enemy/Knight.json", "the figure Objects/Enemy/Knight"},
        MissingCase{"Background", "Objects/Stage/Back_02.svg", "shows Objects/Stage/Back_02"},
        MissingCase{"Portrait", "GameUI/Stage/Photo_Hunter_01.svg", "shows GameUI/Stage/Photo_Hunter_01"},
        MissingCase{"GameOverIcon", "GameUI/Gameover/Icon_Age_02.svg", "shows GameUI/Gameover/Icon_Age_02"},
        MissingCase{"InfoCard", "Objects/Ready/Info_Character_02.svg",
                    "shows Objects/Ready/Info_Character_02"},
        MissingCase{"Building", "Objects/Stage/BronzeAgeArch.json", "the figure Objects/Stage/BronzeAgeArch"},
        MissingCase{"Curtain", "GameUI/Stage/Curtain.json", "the figure GameUI/Stage/Curtain"},
        MissingCase{"HitEffect", "Objects/Effect/Hit.svg", "shows Objects/Effect/Hit"}),
    [](const auto& info) { return std::string(info.param.name); });

// The figure sends sound 0 but not 1, and its controller answers isFire and isDead but not
// isDamage. Both files are a single line, hence the 1 in each finding. The scratch folder lacks
// the rest of the game's art, so other findings are expected and only these texts are searched
// for.
TEST_F(ScratchAssets, AFigureMissingATriggerOrEventIsNamed) {
  Write("Data/Char.json", "[{\"cName\": \"Solo\"}]");
  Write("Data/Weapon.json", "[]");
  Write("Data/Enemy.json", "[]");
  Write("Objects/Player/Solo_0.json",
        "{\"bones\": [{\"name\": \"root\"}], \"animations\": {\"idle\": {\"duration\": 1, \"tracks\": [], "
        "\"events\": ["
        "{\"time\": 0, \"name\": \"StartAttack\"}, {\"time\": 1, \"name\": \"StopAttack\"},"
        "{\"time\": 0.5, \"name\": \"PlayEffectSound\", \"int\": 0}]}}}");
  Write("Objects/Player/Solo_0/Controller.json",
        "{\"states\": [{\"name\": \"I\", \"animation\": \"idle\"}], \"transitions\": ["
        "{\"from\": \"*\", \"to\": \"I\", \"trigger\": \"isFire\"}, {\"from\": \"*\", \"to\": \"I\", "
        "\"trigger\": \"isDead\"}]}");
  const std::string found = Joined(CheckGamePaths(root));
  EXPECT_NE(found.find("Solo_0.json:1: no animation sends \"PlayEffectSound\" with 1"), std::string::npos)
      << found;
  EXPECT_NE(found.find("Solo_0/Controller.json:1: no transition takes the trigger \"isDamage\""),
            std::string::npos)
      << found;
  // A trigger that the controller does take must not be named.
  EXPECT_EQ(found.find("trigger \"isFire\""), std::string::npos) << found;
}

TEST_F(ScratchAssets, ThrowsAfterTheWeaponsDelayAndDeathsLongerThanTheFigureLastsAreNamed) {
  Write("Data/Char.json", "[{\"cName\": \"Solo\"}]");
  Write("Data/Weapon.json", "[{\"wName\": \"Pin\", \"wDelay\": 0.2}]");
  Write("Data/Enemy.json", "[{\"eName\": \"Slow\"}]");
  Write("Objects/Player/Solo_1.json",
        "{\"bones\": [{\"name\": \"root\"}],\n\"animations\": {\n\"attack\": {\"duration\": 0.6, \"tracks\": "
        "[], "
        "\"events\": [{\"time\": 0.5, \"name\": \"PlayEffectSound\", \"int\": 0}]}}}");
  Write("Objects/Enemy/Slow.json",
        "{\"bones\": [{\"name\": \"root\"}],\n\"animations\": {\n\n\"dead\": {\"duration\": 1.2, \"tracks\": "
        "[]}}}");
  const std::string found = Joined(CheckGamePaths(root));
  EXPECT_NE(
      found.find("Solo_1.json:3: the throw comes 0.5 s into \"attack\", not before the weapon's next 0.2 s"),
      std::string::npos)
      << found;
  EXPECT_NE(found.find("Slow.json:4: animation \"dead\" lasts 1.2 s; the figure is gone after 1 s"),
            std::string::npos)
      << found;
}

}  // namespace
}  // namespace ak::tools
