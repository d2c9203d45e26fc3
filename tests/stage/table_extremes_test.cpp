// The stage as shipped on tables at the ends of every range the loader accepts: the run
// plays on without a sanitizer report, and its sums stop at the largest int instead of
// showing a negative score.
#include <gtest/gtest.h>

#include <limits>
#include <string>

#include "stage/profile_controller.h"
#include "tests/stage/spine_fixture.h"

namespace ak::test {
namespace {

struct Extremes {
  const char* name;
  const char* enemy;   // every enemy row but the speed
  float walkerSpeed;   // rows 1 and 2; row 0 and the bosses stand
  const char* chars;   // the character row
  const char* weapon;  // the weapon row
  SpineStageRow stage;
  bool saturates;  // kills enough to reach the largest score
};

std::string Enemies(const Extremes& x) {
  const char* names[] = {"Raider", "Runner", "Brute", "Boss0", "Boss1", "Boss2"};
  std::string text = "[";
  for (int i = 0; i < 6; ++i) {
    const float speed = i == 1 || i == 2 ? x.walkerSpeed : 0;
    text += std::string(i ? "," : "") + "{\"eName\": \"" + names[i] + "\", \"eType\": \"" +
            (i >= 3 ? "Boss" : "Normal") + "\", " + x.enemy + ", \"eSpeed\": " + std::to_string(speed) + "}";
  }
  return text + "]";
}

void PrintTo(const Extremes& x, std::ostream* os) {
  *os << x.name;
}

class TableExtremesTest : public SpineFixture, public ::testing::WithParamInterface<Extremes> {};

TEST_P(TableExtremesTest, PlayOnAndNeverShowANegativeScore) {
  const Extremes& x = GetParam();
  Write("Data/Enemy", Enemies(x));
  Write("Data/Char", std::string("[{\"cName\": \"Hero\", \"cType\": \"Axe\", ") + x.chars + "}]");
  Write("Data/Weapon", std::string("[{\"wName\": \"Axe\", \"wType\": \"Axe\", ") + x.weapon + "}]");
  OpenPlaying(x.stage);
  for (const std::string& e : Errors()) ASSERT_FALSE(e.starts_with("Table ")) << e;
  Ref<ProfileController> profile = ProfileController::Instance();
  // The skill as often as it is ready: every enemy on the field takes its power.
  for (int frame = 0; frame < 60 * 20; ++frame) {
    if (stage->skillBtn->Usable()) stage->ShowSkill();
    Step();
    const std::string& shown = profile->scoreText->Text();
    ASSERT_FALSE(shown.starts_with("-")) << "frame " << frame;
  }
  if (x.saturates) {
    EXPECT_TRUE(Logged("Crazy Start"));
    EXPECT_EQ(profile->scoreText->Text(), std::to_string(std::numeric_limits<int32_t>::max()));
  } else {
    EXPECT_EQ(profile->scoreText->Text(), "0");
  }
}

INSTANTIATE_TEST_SUITE_P(
    Ranges, TableExtremesTest,
    ::testing::Values(
        Extremes{
            "Highest",
            R"("eEXP": 100000000, "eScore": 100000000, "eLevel": -1e30, "ePower": 1000000000, "eDelay": 0,
                    "eHealth": 1000000000)",
            1000, R"("cSpeed": 1000, "cPower": 1000000000, "cHealth": 1000000000, "cRecovery": 0)",
            R"("wSpeed": 3e38, "wRange": -3e38, "wPower": 3e38, "wDelay": 0, "wSuperPower": 1000000000,
                    "wSuperDelay": 0, "wSuperSpeed": -3e38)",
            SpineStageRow{.sLevel = 1000000,
                          .sAge = 0,
                          .sWaveCount = 0,
                          .sSpawnCount = 1000000,
                          .sWaveDelay = 0.5f,
                          .sSpawnDelay = 0.05f},
            true},
        Extremes{"Lowest", R"("eEXP": 0, "eScore": 0, "eLevel": 0, "ePower": 0, "eDelay": 0, "eHealth": 0)",
                 0, R"("cSpeed": 0, "cPower": 0, "cHealth": 1e-30, "cRecovery": 0)",
                 R"("wSpeed": 0, "wRange": 0, "wPower": 0, "wDelay": 0, "wSuperPower": 0, "wSuperDelay": 0,
                    "wSuperSpeed": 0)",
                 SpineStageRow{.sLevel = 0,
                               .sAge = 2,
                               .sWaveCount = 0,
                               .sSpawnCount = -2147483647 - 1,
                               .sWaveDelay = 0,
                               .sSpawnDelay = 0},
                 false}),
    [](const ::testing::TestParamInfo<Extremes>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace ak::test
