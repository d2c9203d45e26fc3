#pragma once
// The values each table field may take: what the stage can play and the arithmetic on it can
// hold without overflow. docs/content.md lists the same ranges for the people who write the
// tables.
#include <optional>
#include <string>
#include <vector>

#include "data/records.h"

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

// What is wrong with one row, as `key "eHealth" is 2e+09, expected 0 to 1000000`, or nothing.
std::optional<std::string> RangeProblem(const CharacterData& row);
std::optional<std::string> RangeProblem(const WeaponData& row);
std::optional<std::string> RangeProblem(const EnemyData& row);
std::optional<std::string> RangeProblem(const StageData& row);

// The first row out of range, as "row 3: key ...", or nothing.
template <class T>
std::optional<std::string> TableRangeProblem(const std::vector<T>& rows) {
  for (size_t i = 0; i < rows.size(); ++i) {
    if (auto problem = RangeProblem(rows[i])) return "row " + std::to_string(i) + ": " + *problem;
  }
  return std::nullopt;
}

}  // namespace ak
