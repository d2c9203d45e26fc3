// Tables in their JSON text form.
#include "data/json_helper.h"

#include <gtest/gtest.h>

namespace ak {
namespace {

// The second row lists the keys of the first in reverse and adds a nested eExtra, so a reader that
// relied on key positions, or that could not skip a whole unknown value, would misread Mammoth.
constexpr const char* kTwoEnemies = R"([
  {"eName": "Raider", "eType": "Normal", "eEXP": 10, "eScore": 20, "eLevel": 0, "ePower": 5, "eSpeed": 3,
   "eDelay": 1.5, "eHealth": 10},
  {"eHealth": 150, "eDelay": 2, "eSpeed": 1.2, "ePower": 15, "eLevel": 9, "eScore": 300, "eEXP": 100,
   "eType": "Boss", "eName": "Mammoth", "eExtra": [1, 2, {"x": null}]}
])";

TEST(JsonHelper, RowsComeInTextOrderWhateverTheKeyOrderAndExtraKeysAreIgnored) {
  auto rows = JsonHelper::FromJson<EnemyData>(kTwoEnemies);
  ASSERT_TRUE(rows.ok()) << rows.error().message;
  ASSERT_EQ(rows->size(), 2u);
  const EnemyData& a = (*rows)[0];
  const EnemyData& b = (*rows)[1];
  EXPECT_EQ(a.eName, "Raider");
  EXPECT_EQ(a.eScore, 20);
  EXPECT_FLOAT_EQ(a.eDelay, 1.5f);
  EXPECT_EQ(b.eName, "Mammoth");
  EXPECT_EQ(b.eType, "Boss");
  EXPECT_FLOAT_EQ(b.eSpeed, 1.2f);
  EXPECT_FLOAT_EQ(b.eLevel, 9);
}

TEST(JsonHelper, AnEmptyArrayIsAnEmptyTable) {
  auto rows = JsonHelper::FromJson<StageData>("[]");
  ASSERT_TRUE(rows.ok());
  EXPECT_TRUE(rows->empty());
}

TEST(JsonHelper, TheTableIsJudgedAsItsOwnTextNotAsTheWrappedOne) {
  struct Case {
    std::string text;
    std::string error;  // empty: read
  };
  const std::vector<Case> cases = {
      {"\xEF\xBB\xBF[]", ""},
      {"", "the file is empty"},
      {"[] x", "invalid JSON at line 1, column 4: text after the table, found 'x'"},
      {"[], \"junk\": 1", "invalid JSON at line 1, column 3: text after the table, found ','"},
      {"[], \"items\": []", "invalid JSON at line 1, column 3: text after the table, found ','"},
      {"[]}", "invalid JSON at line 1, column 3: text after the table, found '}'"},
      {"[\n", "the text ends early at line 1, column 2"},
      {"{", "the text ends early at line 1, column 2"},
  };
  for (const Case& c : cases) {
    auto rows = JsonHelper::FromJson<StageData>(c.text);
    EXPECT_EQ(rows.ok() ? "" : rows.error().message, c.error) << c.text;
  }
}

TEST(JsonHelper, ToJsonWritesTheWrapperCompactOrIndentedAndReadsBack) {
  std::vector<UserData> users{{"c1", "UTest", 1200, 7}, {"c2", "Ünïcode user", 0, 0}};
  std::string compact = JsonHelper::ToJson(users);
  // Forty characters end just inside the third key, which pins the key order and the lack of
  // spaces.
  EXPECT_EQ(compact.substr(0, 40), R"({"items":[{"uCode":"c1","uID":"UTest","u)");
  EXPECT_EQ(compact.find('\n'), std::string::npos);
  std::string pretty = JsonHelper::ToJson(users, true);
  EXPECT_NE(pretty.find("\n  \"items\": [\n"), std::string::npos);
  // The wrapper's array is itself a table text.
  std::string array = compact.substr(compact.find('['), compact.rfind(']') - compact.find('[') + 1);
  // FromJson takes a bare array, not the object ToJson writes, hence the cut from the first '[' to
  // the last ']'.
  auto back = JsonHelper::FromJson<UserData>(array);
  ASSERT_TRUE(back.ok());
  EXPECT_EQ((*back)[1].uID, "Ünïcode user");
  EXPECT_EQ((*back)[0].uGameScore, 1200);
}

TEST(JsonHelper, FloatsAreWrittenInTheirShortestForm) {
  std::vector<StageData> rows(1);
  rows[0].sSpawnDelay = 0.1f;
  // The closing brace in the searched text matters: 0.1f widened to double would print as
  // 0.10000000149..., which also starts with 0.1.
  EXPECT_NE(JsonHelper::ToJson(rows).find("\"sSpawnDelay\":0.1}"), std::string::npos)
      << JsonHelper::ToJson(rows);
}

}  // namespace
}  // namespace ak
