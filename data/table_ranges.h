#pragma once
// The values each table field may take: what the stage can play and the arithmetic on it can
// hold without overflow. docs/content.md lists the same ranges for the people who write the
// tables.
#include <string>
#include <vector>

#include "data/records.h"
#include "platform/core/result.h"

namespace ak {

struct TableRanges {
  static constexpr size_t kMaxName = 255;  // a name forms a file name
  static constexpr float kMaxSpeed = 1000;
  // Powers and health. Far past a float's whole numbers (16777216), where small hits are
  // lost to rounding, but a soak's character wants health for hours.
  static constexpr float kMaxStrength = 1e9f;
  static constexpr int32_t kMaxReward = 100'000'000;
  static constexpr int32_t kMaxWaves = 1'000'000;  // sLevel, sWaveCount, sSpawnCount
  static constexpr int32_t kLastAge = 2;
};

// Whether one row is in range; if not, an error (damaged) saying what is wrong, as
// `key "eHealth" is 2e+09, expected 0 to 1000000`.
Result<void> CheckRanges(const CharacterData& row);
Result<void> CheckRanges(const WeaponData& row);
Result<void> CheckRanges(const EnemyData& row);
Result<void> CheckRanges(const StageData& row);

// The first row out of range, as "row 3: key ...".
template <class T>
Result<void> CheckTableRanges(const std::vector<T>& rows) {
  for (size_t i = 0; i < rows.size(); ++i) {
    if (auto checked = CheckRanges(rows[i]); !checked)
      return checked.error().Within("row " + std::to_string(i) + ": ");
  }
  return {};
}

}  // namespace ak
