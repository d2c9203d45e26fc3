// The table reader: any text read as each of the four tables (and the server's user rows)
// must be read or refused, never crash; rows that are read and pass the range checks must
// write back to the same rows, and hold the values the stage's sums rely on.
#include <string>

#include "data/json_helper.h"
#include "data/table_ranges.h"
#include "tests/fuzz/fuzz_support.h"

namespace ak {
namespace {

bool Same(const CharacterData& a, const CharacterData& b) {
  return a.cName == b.cName && a.cType == b.cType && a.cSpeed == b.cSpeed && a.cPower == b.cPower &&
         a.cHealth == b.cHealth && a.cRecovery == b.cRecovery;
}
bool Same(const WeaponData& a, const WeaponData& b) {
  return a.wName == b.wName && a.wType == b.wType && a.wSpeed == b.wSpeed && a.wRange == b.wRange &&
         a.wPower == b.wPower && a.wDelay == b.wDelay && a.wSuperPower == b.wSuperPower &&
         a.wSuperDelay == b.wSuperDelay && a.wSuperSpeed == b.wSuperSpeed;
}
bool Same(const EnemyData& a, const EnemyData& b) {
  return a.eName == b.eName && a.eType == b.eType && a.eEXP == b.eEXP && a.eScore == b.eScore &&
         a.eLevel == b.eLevel && a.ePower == b.ePower && a.eSpeed == b.eSpeed && a.eDelay == b.eDelay &&
         a.eHealth == b.eHealth;
}
bool Same(const StageData& a, const StageData& b) {
  return a.sLevel == b.sLevel && a.sType == b.sType && a.sAge == b.sAge && a.sWaveCount == b.sWaveCount &&
         a.sSpawnCount == b.sSpawnCount && a.sWaveDelay == b.sWaveDelay && a.sSpawnDelay == b.sSpawnDelay;
}
bool Same(const UserData& a, const UserData& b) {
  return a.uCode == b.uCode && a.uID == b.uID && a.uGameScore == b.uGameScore && a.uGameWave == b.uGameWave;
}

void Holds(const EnemyData& r) {
  // The highest wave a run of an accepted stage row can reach, and the sums on it.
  constexpr int64_t kTopLevel = 4 * int64_t{TableRanges::kMaxWaves} + 3;
  fuzz::Require(r.eScore >= 0 && r.eScore + 10 * kTopLevel <= INT32_MAX, "an enemy's score fits its copy");
  fuzz::Require(r.eHealth >= 0 && r.eHealth + 2.0f * kTopLevel < 1e30f, "an enemy's health stays finite");
}
void Holds(const StageData& r) {
  fuzz::Require(r.sWaveCount >= 0, "a wave count reaches a boss");
  fuzz::Require(3 * int64_t{r.sWaveCount} + 3 + r.sLevel < INT32_MAX, "the wave counter fits an int");
}
void Holds(const CharacterData& r) {
  fuzz::Require(r.cHealth > 0, "a character has health");
}
void Holds(const WeaponData& r) {
  fuzz::Require(r.wDelay >= 0 && r.wSuperDelay >= 0, "delays are not negative");
}

template <class T, bool kRanged = true>
void Read(std::string_view text) {
  auto rows = JsonHelper::FromJson<T>(text);
  if (!rows) {
    fuzz::Require(!rows.error().message.empty(), "a refusal says why");
    return;
  }
  if constexpr (kRanged) {
    if (!CheckTableRanges(*rows)) return;
    for (const T& row : *rows) Holds(row);
  }
  // ToJson writes the wrapper object; its "items" array is the table's own text form.
  std::string written = JsonHelper::ToJson(*rows);
  constexpr std::string_view kOpen = "{\"items\":";
  fuzz::Require(written.starts_with(kOpen) && written.ends_with('}'), "rows are written in their wrapper");
  auto again = JsonHelper::FromJson<T>(
      std::string_view(written).substr(kOpen.size(), written.size() - kOpen.size() - 1));
  fuzz::Require(again.ok(), "written rows read back");
  fuzz::Require(again->size() == rows->size(), "written rows keep their count");
  for (size_t i = 0; i < rows->size(); ++i)
    fuzz::Require(Same((*rows)[i], (*again)[i]), "written rows read back the same");
}

}  // namespace
}  // namespace ak

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view text = ak::fuzz::Text(data, size);
  ak::Read<ak::CharacterData>(text);
  ak::Read<ak::WeaponData>(text);
  ak::Read<ak::EnemyData>(text);
  ak::Read<ak::StageData>(text);
  ak::Read<ak::UserData, false>(text);  // the server's rows: no ranges
  return 0;
}
