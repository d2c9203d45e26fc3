// Loading the four tables into the data holder, and what a broken table does.
#include "data/data_controller.h"
#include "app/object_names.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>

#include "tests/support/test_engine.h"

namespace ak {
namespace {

namespace fs = std::filesystem;

// Falls back to the working directory when AK_SOURCE_DIR is not set, so the tests then have to
// start in the source root.
fs::path ShippedAssets() {
  const char* source = std::getenv("AK_SOURCE_DIR");
  return fs::path(source ? source : ".") / "assets";
}

// The tables' fault as the stage's notice words it, or "none".
std::string Problem(const Result<void>& checked) {
  // Turns a check into one string, so that a case can expect success and failure with the same
  // comparison.
  return checked ? "none" : checked.error().message;
}

// Runs a DataController over the shipped assets with a temporary overlay on top. A table put into
// the overlay is read in place of the shipped one, and the tables not put there still come from
// the shipped folder, so a test writes only what it wants to change.
class Tables : public test::TestEngine {
 protected:
  Tables() {
    engine.resources().SetRoot(ShippedAssets());
    // The folder carries the running test's name, so different tests do not share tables. It is
    // removed first because a run that was cut short may have left files in it.
    overlay_ = fs::temp_directory_path() /
               ("ak-tables-" + std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()));
    fs::remove_all(overlay_);
    fs::create_directories(overlay_ / "Data");
    engine.resources().AddOverlay(overlay_);
    data = engine.CreateObject(kGameSystemObject)->AddComponent<DataController>();
  }
  ~Tables() override { fs::remove_all(overlay_); }

  // Replaces the whole file. The stream is a temporary that closes at the end of the statement, so
  // the text is on disk before the next load reads it.
  void Put(const std::string& table, const std::string& text) {
    std::ofstream(overlay_ / "Data" / (table + ".json")) << text;
  }
  // The order matters to the test that compares the log lines: stage, enemy, character, weapon.
  void LoadAll() {
    data->GetStageData();
    data->GetEnemyData();
    data->GetCharData();
    data->GetWeaponData();
  }

  // Tests that destroy the holder must assign the new one here before they load or check again.
  Ref<DataController> data;
  fs::path overlay_;
};

TEST_F(Tables, TheShippedTablesLoadWithTheirLogLinesAndMeetTheMinimums) {
  LoadAll();
  // The whole list is compared, so an additional line or another order fails as well.
  EXPECT_EQ(Messages(), (std::vector<std::string>{
                            "Get Stage Data from Tavrel server...", "Stage Data: StageData[]",
                            "Get Enemy Data from Tavrel server...", "Enemy Data: EnemyData[]",
                            "Get Character Data from Tavrel server...", "Character Data: CharacterData[]",
                            "Get Weapon Data from Tavrel server...", "Weapon Data: WeaponData[]"}));
  EXPECT_TRUE(data->CheckTables().ok());
  EXPECT_EQ(data->charData.size(), 3u);
  EXPECT_EQ(data->weaponData.size(), 3u);
  EXPECT_EQ(data->enemyData[3].eType, "Boss");
  EXPECT_EQ(data->stageData.size(), 2u);
  EXPECT_EQ(DataController::Instance(), data);
}

TEST_F(Tables, LoadingAgainReplacesTheTableWhole) {
  // Three rows are loaded first and then one. Appending would give four rows and overwriting in
  // place would leave three; one row with level 7 shows that the old rows are gone.
  Put("Stage",
      R"([{"sLevel":1,"sType":0,"sAge":0,"sWaveCount":4,"sSpawnCount":3,"sWaveDelay":9,"sSpawnDelay":1},
                   {"sLevel":2,"sType":0,"sAge":0,"sWaveCount":4,"sSpawnCount":3,"sWaveDelay":9,"sSpawnDelay":1},
                   {"sLevel":3,"sType":0,"sAge":0,"sWaveCount":4,"sSpawnCount":3,"sWaveDelay":9,"sSpawnDelay":1}])");
  data->GetStageData();
  ASSERT_EQ(data->stageData.size(), 3u);
  Put("Stage",
      R"([{"sLevel":7,"sType":0,"sAge":0,"sWaveCount":4,"sSpawnCount":3,"sWaveDelay":9,"sSpawnDelay":1}])");
  data->GetStageData();
  ASSERT_EQ(data->stageData.size(), 1u);
  EXPECT_EQ(data->stageData[0].sLevel, 7);
}

// A case expects two things: the line logged while loading, and what CheckTables() answers
// afterwards. An empty errorLine with a real table name means that the rows themselves load and
// only the check across the table refuses them. The table name "Missing" is a marker that sends
// the loop down its own branch.
struct BrokenCase {
  const char* what;
  const char* table;      // file written into the overlay; "" leaves the shipped one
  const char* text;       // null: the file is a folder, so it can't be read as text
  const char* errorLine;  // expected error line
  const char* problem;    // expected CheckTables() error
};

// A valid row, so only the row count is at fault. The string lives at namespace scope because a
// case keeps its c_str() pointer.
const std::string kOneEnemy =
    R"([{"eName":"R","eType":"Boss","eEXP":1,"eScore":1,"eLevel":0,"ePower":1,"eSpeed":1,"eDelay":1,"eHealth":1}])";

TEST_F(Tables, BrokenTablesAreReportedKeepThePreviousTableAndBlockTheStage) {
  // Lines and columns in the expected texts count from 1. In [{"eName": }] the key fills columns 3
  // to 9, the colon is 10, the space 11, and the brace found in place of a value is 12. A changed
  // table text needs its column counted again.
  const std::vector<BrokenCase> cases = {
      {"missing file", "Missing", "", "", "table \"Data/Char\" did not load: resource not found"},
      {"invalid JSON", "Enemy", "[{\"eName\": }]",
       "Table \"Data/Enemy\": invalid JSON at line 1, column 12: expected a value, found '}'",
       "table \"Data/Enemy\" did not load"},
      {"invalid JSON on a later line", "Stage", "[\n  {\"sLevel\": 0,,}\n]",
       "Table \"Data/Stage\": invalid JSON at line 2, column 16: expected a key, found ','",
       "table \"Data/Stage\" did not load"},
      {"an object, not an array", "Weapon", "{\"wName\": \"Spear\"}",
       "Table \"Data/Weapon\": the table is an object, not an array of rows",
       "table \"Data/Weapon\" did not load"},
      {"a row lacks a key", "Char", R"([{"cName":"A","cType":"B","cSpeed":1,"cPower":1,"cHealth":1}])",
       "Table \"Data/Char\": row 0: key \"cRecovery\" is missing", "table \"Data/Char\" did not load"},
      {"a key of the wrong type", "Stage",
       R"([{"sLevel":"zero","sType":0,"sAge":0,"sWaveCount":4,"sSpawnCount":3,"sWaveDelay":9,"sSpawnDelay":1}])",
       "Table \"Data/Stage\": row 0: key \"sLevel\" is a string, expected a whole number",
       "table \"Data/Stage\" did not load"},
      {"a fraction in a whole-number field", "Stage",
       R"([{"sLevel":0.5,"sType":0,"sAge":0,"sWaveCount":4,"sSpawnCount":3,"sWaveDelay":9,"sSpawnDelay":1}])",
       "Table \"Data/Stage\": row 0: key \"sLevel\" is not a 32-bit whole number",
       "table \"Data/Stage\" did not load"},
      {"a row that is not an object", "Enemy", "[1]",
       "Table \"Data/Enemy\": row 0 is a number, not an object", "table \"Data/Enemy\" did not load"},
      {"trailing text", "Enemy", "[] x",
       "Table \"Data/Enemy\": invalid JSON at line 1, column 4: text after the table, found 'x'",
       "table \"Data/Enemy\" did not load"},
      {"too few enemies", "Enemy", kOneEnemy.c_str(), "",
       "table \"Data/Enemy\" has 1 rows, at least 6 are needed"},
      {"too few stages", "Stage",
       R"([{"sLevel":0,"sType":0,"sAge":0,"sWaveCount":4,"sSpawnCount":3,"sWaveDelay":9,"sSpawnDelay":1}])",
       "", "table \"Data/Stage\" has 1 rows, at least 2 are needed"},
      {"a weapon short", "Weapon",
       R"([{"wName":"a","wType":"","wSpeed":1,"wRange":1,"wPower":1,"wDelay":1,"wSuperPower":1,"wSuperDelay":1,"wSuperSpeed":1}])",
       "", "table \"Data/Weapon\" has 1 rows for 3 characters"},
      {"text that is not UTF-8", "Char", "[{\"cName\": \"\xff\"}]",
       "Table \"Data/Char\": invalid JSON at line 1, column 13: ill-formed UTF-8",
       "table \"Data/Char\" did not load"},
  };
  for (const BrokenCase& c : cases) {
    SCOPED_TRACE(c.what);
    // Without this the broken table of one case would still lie over the shipped one in the next.
    fs::remove_all(overlay_ / "Data");
    fs::create_directories(overlay_ / "Data");
    engine.log().ClearLines();
    std::string table = c.table;
    if (table == "Missing") {
      // With the root at a folder that does not exist, a table absent from the overlay has nowhere
      // else to come from. The other three are copied in from the shipped folder, so Data/Char is
      // the one table that fails and exactly one error line is expected.
      engine.resources().SetRoot(overlay_ / "nowhere");
      fs::create_directories(overlay_ / "Data");
      for (const char* t : {"Stage", "Enemy", "Weapon"}) {
        std::ifstream shipped(ShippedAssets() / "Data" / (std::string(t) + ".json"));
        std::ofstream(overlay_ / "Data" / (std::string(t) + ".json")) << shipped.rdbuf();
      }
    } else {
      Put(table, c.text);
    }
    // A fresh holder per case, with a good table to keep where one was loaded before.
    engine.Destroy(data->Object());
    // A frame passes between destroying the old holder and creating the next one under the same
    // object name.
    Step();
    data = engine.CreateObject(kGameSystemObject)->AddComponent<DataController>();
    LoadAll();
    std::vector<std::string> errors = Errors();
    if (table == "Missing") {
      // The count is asserted rather than expected, because the next line reads the first element.
      ASSERT_EQ(errors.size(), 1u);
      EXPECT_EQ(errors[0], "Table \"Data/Char\": resource not found");
    } else if (*c.errorLine) {
      ASSERT_EQ(errors.size(), 1u);
      EXPECT_EQ(errors[0], c.errorLine);
    } else {
      // Too few rows is no loading error: each row is valid, and the shortage shows only in
      // CheckTables().
      EXPECT_TRUE(errors.empty());
    }
    // A table that did not load says why, as its error line does.
    std::string problem = c.problem;
    // The cases give the short form and the reason is taken from the error line. The search finds
    // the quote that closes the table's name, and 3 skips the quote, colon and space: from Table
    // "Data/Char": row 0: key "cRecovery" is missing comes table "Data/Char" did not load: row 0:
    // key "cRecovery" is missing. The missing file has an empty errorLine, so its problem is
    // written out in full.
    if (*c.errorLine && problem.ends_with("did not load")) {
      const std::string line = c.errorLine;
      problem += ": " + line.substr(line.find("\": ") + 3);
    }
    const Result<void> checked = data->CheckTables();
    EXPECT_EQ(Problem(checked), problem);
    // A file that is not there is told from one that is there but damaged.
    if (!checked) {
      // A table with too few rows counts as damaged too. Names are compared instead of enum values
      // so that a failure prints words.
      EXPECT_EQ(ErrorKindName(checked.error().kind),
                ErrorKindName(table == "Missing" ? ErrorKind::kNotFound : ErrorKind::kDamaged));
    }
    // Undoes the change made for the missing file; the later cases need the shipped tables under
    // their overlay.
    engine.resources().SetRoot(ShippedAssets());
  }
}

// One row of each table in its JSON form, with one key's value replaced.
std::string Row(const std::string& table, const std::string& key = "", const std::string& value = "") {
  // The values are JSON text, so strings carry their own quotes. Each default must stay within the
  // limits tested below, or every case built on it fails. The enemy's type is "Boss" because the
  // check demands it on the boss rows and accepts it on the others.
  static const std::map<std::string, std::vector<std::pair<std::string, std::string>>> rows = {
      {"Char",
       {{"cName", "\"Hunter\""},
        {"cType", "\"B\""},
        {"cSpeed", "5"},
        {"cPower", "6"},
        {"cHealth", "100"},
        {"cRecovery", "1"}}},
      {"Weapon",
       {{"wName", "\"Spear\""},
        {"wType", "\"T\""},
        {"wSpeed", "15"},
        {"wRange", "12"},
        {"wPower", "6"},
        {"wDelay", "0.5"},
        {"wSuperPower", "40"},
        {"wSuperDelay", "20"},
        {"wSuperSpeed", "6"}}},
      {"Enemy",
       {{"eName", "\"Raider\""},
        {"eType", "\"Boss\""},
        {"eEXP", "10"},
        {"eScore", "10"},
        {"eLevel", "0"},
        {"ePower", "5"},
        {"eSpeed", "4"},
        {"eDelay", "1"},
        {"eHealth", "54"}}},
      {"Stage",
       {{"sLevel", "0"},
        {"sType", "0"},
        {"sAge", "0"},
        {"sWaveCount", "4"},
        {"sSpawnCount", "6"},
        {"sWaveDelay", "12"},
        {"sSpawnDelay", "0.9"}}},
  };
  std::string text = "{";
  for (const auto& [k, v] : rows.at(table)) {
    // The text starts as a lone brace, so a size above 1 means a key is already there and a comma
    // is due. A key that the table does not have replaces nothing, so a misspelt one yields the
    // plain default row.
    text += (text.size() > 1 ? ", \"" : "\"") + k + "\": " + (k == key ? value : v);
  }
  return text + "}";
}

// Six rows of a table, the value in row 3 (a boss row of the enemies).
std::string SixRows(const std::string& table, const std::string& key, const std::string& value) {
  // Six rows satisfy the minimum of all four tables (6 enemies, 2 stages, 3 characters, 3
  // weapons), so the replaced value is all that can fail. Rows count from 0, as in the error
  // texts.
  std::string text = "[";
  for (int i = 0; i < 6; ++i) text += (i ? ", " : "") + (i == 3 ? Row(table, key, value) : Row(table));
  return text + "]";
}

// The value is a std::string because some are put together at run time, such as the names of 255
// and 256 bytes.
struct RangeCase {
  const char* table;
  const char* key;
  std::string value;
  const char* error;  // after "Table \"Data/<table>\": row 3: key \"<key>\" "; "" when the value is fine
};

TEST_F(Tables, ValuesTheStageCannotPlayAreOneErrorLineNamingTableRowAndKey) {
  // Several limits are tried from both sides: a level of 1000000 passes and a spawn count of
  // 1000001 does not, an age of 2 passes and 3 does not. The messages print numbers in their short
  // form, so 3e38 is expected back as 3e+38. Zero health is fine for an enemy but not for a
  // character.
  const std::vector<RangeCase> cases = {
      {"Stage", "sWaveCount", "-1", "is -1, expected 0 to 1000000"},
      {"Stage", "sWaveCount", "2147483647", "is 2147483647, expected 0 to 1000000"},
      {"Stage", "sWaveCount", "0", ""},
      {"Stage", "sLevel", "-1", "is -1, expected 0 to 1000000"},
      {"Stage", "sLevel", "1000000", ""},
      {"Stage", "sAge", "3", "is 3, expected 0 to 2"},
      {"Stage", "sAge", "2", ""},
      {"Stage", "sSpawnCount", "1000001", "is 1000001, expected at most 1000000"},
      {"Stage", "sSpawnCount", "-2147483648", ""},  // a wave without enemies
      {"Stage", "sWaveDelay", "-0.5", "is -0.5, expected 0 or more"},
      {"Stage", "sSpawnDelay", "-1e-30", "is -1e-30, expected 0 or more"},
      {"Stage", "sSpawnDelay", "0", ""},
      {"Stage", "sType", "-7", ""},  // carried, never read
      {"Enemy", "eScore", "-1", "is -1, expected 0 to 100000000"},
      {"Enemy", "eScore", "2147483647", "is 2147483647, expected 0 to 100000000"},
      {"Enemy", "eEXP", "-5", "is -5, expected 0 to 100000000"},
      {"Enemy", "eHealth", "3e38", "is 3e+38, expected 0 to 1e+09"},
      {"Enemy", "eHealth", "0", ""},
      {"Enemy", "ePower", "-1", "is -1, expected 0 to 1e+09"},
      {"Enemy", "eSpeed", "1e30", "is 1e+30, expected 0 to 1000"},
      {"Enemy", "eSpeed", "-4", "is -4, expected 0 to 1000"},
      {"Enemy", "eSpeed", "0", ""},
      {"Enemy", "eDelay", "-1", "is -1, expected 0 or more"},
      {"Enemy", "eLevel", "-1e30", ""},
      {"Enemy", "eName", "\"\"", "is 0 bytes long, expected 1 to 255"},
      {"Enemy", "eName", "\"" + std::string(256, 'n') + "\"", "is 256 bytes long, expected 1 to 255"},
      {"Enemy", "eName", "\"" + std::string(255, 'n') + "\"", ""},
      {"Enemy", "eName", "\"../../x\"", "is not a plain resource path"},
      {"Char", "cHealth", "0", "is 0, expected above 0 up to 1e+09"},
      {"Char", "cHealth", "1e10", "is 1e+10, expected above 0 up to 1e+09"},
      {"Char", "cSpeed", "-5", "is -5, expected 0 to 1000"},
      {"Char", "cPower", "1.5e9", "is 1.5e+09, expected 0 to 1e+09"},
      {"Char", "cRecovery", "-1", "is -1, expected 0 or more"},
      {"Char", "cName", "\"a\\nb\"", "is not a plain resource path"},
      {"Weapon", "wDelay", "-0.1", "is -0.1, expected 0 or more"},
      {"Weapon", "wDelay", "0", ""},
      {"Weapon", "wSuperPower", "-40", "is -40, expected 0 to 1e+09"},
      {"Weapon", "wSuperDelay", "-1", "is -1, expected 0 or more"},
      {"Weapon", "wPower", "-1e30", ""},  // carried, never read
  };
  for (const RangeCase& c : cases) {
    // The value is cut to 20 characters to keep the long names from flooding the trace.
    SCOPED_TRACE(std::string(c.table) + " " + c.key + " " + c.value.substr(0, 20));
    fs::remove_all(overlay_ / "Data");
    fs::create_directories(overlay_ / "Data");
    Put(c.table, SixRows(c.table, c.key, c.value));
    engine.Destroy(data->Object());
    Step();
    // Cleared after the step and just before the new holder loads, so the errors compared below
    // belong to this case.
    engine.log().ClearLines();
    data = engine.CreateObject(kGameSystemObject)->AddComponent<DataController>();
    LoadAll();
    const std::string path = std::string("Data/") + c.table;
    if (*c.error) {
      // The same reason is expected twice, in the log line and in the check's answer. For an age
      // of 3 both end in row 3: key "sAge" is 3, expected 0 to 2. Comparing the whole list also
      // shows that the other three tables loaded without an error.
      EXPECT_EQ(Errors(),
                std::vector<std::string>{"Table \"" + path + "\": row 3: key \"" + c.key + "\" " + c.error});
      EXPECT_EQ(Problem(data->CheckTables()),
                "table \"" + path + "\" did not load: row 3: key \"" + c.key + "\" " + c.error);
    } else {
      EXPECT_EQ(Errors(), std::vector<std::string>{});
      EXPECT_TRUE(data->CheckTables().ok());
    }
  }
}

TEST_F(Tables, EveryCharacterOnOfferNeedsARowInBothTablesAndLongerTablesAreFine) {
  // The first two numbers are the rows written to each table, and characters is how many the stage
  // offers, as passed to CheckTables().
  struct Case {
    int chars, weapons;
    size_t characters;
    const char* problem;
  };
  // Offering 0 characters is checked as if it were 1, which is why the last case speaks of 1
  // characters. Both of its tables are empty, and the character table is the one reported.
  const std::vector<Case> cases = {
      {3, 4, 3, "none"},
      {4, 3, 3, "none"},
      {3, 3, 3, "none"},
      {2, 3, 3, "table \"Data/Char\" has 2 rows for 3 characters"},
      {3, 1, 3, "table \"Data/Weapon\" has 1 rows for 3 characters"},
      {1, 1, 1, "none"},  // a stage that plays character 0 only
      {1, 2, 2, "table \"Data/Char\" has 1 rows for 2 characters"},
      {0, 0, 0, "table \"Data/Char\" has 0 rows for 1 characters"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.chars) + " " + std::to_string(c.weapons) + " " +
                 std::to_string(c.characters));
    std::string chars = "[", weapons = "[";
    for (int i = 0; i < c.chars; ++i) chars += (i ? "," : "") + Row("Char");
    for (int i = 0; i < c.weapons; ++i) weapons += (i ? "," : "") + Row("Weapon");
    Put("Char", chars + "]");
    Put("Weapon", weapons + "]");
    // One holder serves all the cases here, since a load replaces each table whole.
    LoadAll();
    EXPECT_EQ(Problem(data->CheckTables(c.characters)), c.problem);
  }
}

TEST_F(Tables, BossRowsMustBeBossesOrTheirAgeNeverEnds) {
  // Only row 3 is made "Normal". Loading accepts any text as a type, so no error line appears and
  // CheckTables() alone refuses the table.
  Put("Enemy", SixRows("Enemy", "eType", "\"Normal\""));
  LoadAll();
  EXPECT_EQ(Errors(), std::vector<std::string>{});
  EXPECT_EQ(Problem(data->CheckTables()),
            "table \"Data/Enemy\" row 3: key \"eType\" must be \"Boss\" on a boss row");
}

TEST_F(Tables, ABadReloadKeepsTheTableThatWasThere) {
  // The same holder loads twice here, unlike in the loops above that create a new one for each
  // case, so there are six shipped rows to keep when the second load fails.
  data->GetEnemyData();
  ASSERT_EQ(data->enemyData.size(), 6u);
  Put("Enemy", "not json");
  data->GetEnemyData();
  EXPECT_EQ(data->enemyData.size(), 6u);
  EXPECT_EQ(Errors().size(), 1u);
}

}  // namespace
}  // namespace ak
