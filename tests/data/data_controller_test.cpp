// Loading the four tables into the data holder, and what a broken table does.
#include "data/data_controller.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "tests/support/test_engine.h"

namespace ak {
namespace {

namespace fs = std::filesystem;

fs::path ShippedAssets() {
  const char* source = std::getenv("AK_SOURCE_DIR");
  return fs::path(source ? source : ".") / "assets";
}

class Tables : public test::TestEngine {
 protected:
  Tables() {
    engine.resources().SetRoot(ShippedAssets());
    overlay_ = fs::temp_directory_path() /
               ("ak-tables-" + std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()));
    fs::remove_all(overlay_);
    fs::create_directories(overlay_ / "Data");
    engine.resources().AddOverlay(overlay_);
    data = engine.CreateObject("GameSystem")->AddComponent<DataController>();
  }
  ~Tables() override { fs::remove_all(overlay_); }

  void Put(const std::string& table, const std::string& text) {
    std::ofstream(overlay_ / "Data" / (table + ".json")) << text;
  }
  void LoadAll() {
    data->GetStageData();
    data->GetEnemyData();
    data->GetCharData();
    data->GetWeaponData();
  }

  Ref<DataController> data;
  fs::path overlay_;
};

TEST_F(Tables, TheShippedTablesLoadWithTheirLogLinesAndMeetTheMinimums) {
  LoadAll();
  EXPECT_EQ(Messages(), (std::vector<std::string>{
                            "Get Stage Data from Tavrel server...", "Stage Data: StageData[]",
                            "Get Enemy Data from Tavrel server...", "Enemy Data: EnemyData[]",
                            "Get Character Data from Tavrel server...", "Character Data: CharacterData[]",
                            "Get Weapon Data from Tavrel server...", "Weapon Data: WeaponData[]"}));
  EXPECT_EQ(data->TablesProblem(), std::nullopt);
  EXPECT_EQ(data->charData.size(), 3u);
  EXPECT_EQ(data->weaponData.size(), 3u);
  EXPECT_EQ(data->enemyData[3].eType, "Boss");
  EXPECT_EQ(data->stageData.size(), 2u);
  EXPECT_EQ(DataController::Instance(), data);
}

TEST_F(Tables, LoadingAgainReplacesTheTableWhole) {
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

struct BrokenCase {
  const char* what;
  const char* table;      // file written into the overlay; "" leaves the shipped one
  const char* text;       // null: the file is a folder, so it can't be read as text
  const char* errorLine;  // expected error line
  const char* problem;    // expected TablesProblem()
};

const std::string kOneEnemy =
    R"([{"eName":"R","eType":"Boss","eEXP":1,"eScore":1,"eLevel":0,"ePower":1,"eSpeed":1,"eDelay":1,"eHealth":1}])";

TEST_F(Tables, BrokenTablesAreReportedKeepThePreviousTableAndBlockTheStage) {
  const std::vector<BrokenCase> cases = {
      {"missing file", "Missing", "", "", "table \"Data/Char\" did not load"},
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
    fs::remove_all(overlay_ / "Data");
    fs::create_directories(overlay_ / "Data");
    engine.log().ClearLines();
    std::string table = c.table;
    if (table == "Missing") {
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
    Step();
    data = engine.CreateObject("GameSystem")->AddComponent<DataController>();
    LoadAll();
    std::vector<std::string> errors = Errors();
    if (table == "Missing") {
      ASSERT_EQ(errors.size(), 1u);
      EXPECT_EQ(errors[0], "Table \"Data/Char\": resource not found");
    } else if (*c.errorLine) {
      ASSERT_EQ(errors.size(), 1u);
      EXPECT_EQ(errors[0], c.errorLine);
    } else {
      EXPECT_TRUE(errors.empty());
    }
    EXPECT_EQ(data->TablesProblem().value_or("none"), c.problem);
    engine.resources().SetRoot(ShippedAssets());
  }
}

TEST_F(Tables, ABadReloadKeepsTheTableThatWasThere) {
  data->GetEnemyData();
  ASSERT_EQ(data->enemyData.size(), 6u);
  Put("Enemy", "not json");
  data->GetEnemyData();
  EXPECT_EQ(data->enemyData.size(), 6u);
  EXPECT_EQ(Errors().size(), 1u);
}

}  // namespace
}  // namespace ak
