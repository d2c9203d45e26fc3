#include "data/data_controller.h"

#include "data/json_helper.h"

namespace ak {

template <class T>
void DataController::LoadTable(const char* firstLine, const char* path, std::vector<T>& table,
                               const char* prefix, const char* typeName, bool& loaded) {
  LogInfo(firstLine);
  auto text = Engine::Current().resources().LoadText(path);
  if (!text) {
    LogError(std::string("Table \"") + path + "\": " + text.error().message);
    return;
  }
  auto rows = JsonHelper::FromJson<T>(*text);
  if (!rows) {
    // The former table stays: a bad file must not wipe what was read before.
    LogError(std::string("Table \"") + path + "\": " + rows.error().message);
    return;
  }
  table = std::move(rows).value();
  loaded = true;
  LogInfo(std::string(prefix) + typeName + "[]");
}

void DataController::GetEnemyData() {
  LoadTable("Get Enemy Data from Tavrel server...", "Data/Enemy", enemyData, "Enemy Data: ", "EnemyData",
            enemyLoaded_);
}

void DataController::GetCharData() {
  LoadTable("Get Character Data from Tavrel server...", "Data/Char", charData,
            "Character Data: ", "CharacterData", charLoaded_);
}

void DataController::GetWeaponData() {
  LoadTable("Get Weapon Data from Tavrel server...", "Data/Weapon", weaponData, "Weapon Data: ", "WeaponData",
            weaponLoaded_);
}

void DataController::GetStageData() {
  LoadTable("Get Stage Data from Tavrel server...", "Data/Stage", stageData, "Stage Data: ", "StageData",
            stageLoaded_);
}

std::optional<std::string> DataController::TablesProblem() const {
  if (!stageLoaded_) return "table \"Data/Stage\" did not load";
  if (!enemyLoaded_) return "table \"Data/Enemy\" did not load";
  if (!charLoaded_) return "table \"Data/Char\" did not load";
  if (!weaponLoaded_) return "table \"Data/Weapon\" did not load";
  if (enemyData.size() < kMinEnemyRows) {
    return "table \"Data/Enemy\" has " + std::to_string(enemyData.size()) + " rows, at least 6 are needed";
  }
  for (size_t i = 3; i < 6; ++i) {
    if (enemyData[i].eType != "Boss") {
      return "table \"Data/Enemy\" row " + std::to_string(i) + " must have eType \"Boss\"";
    }
  }
  if (stageData.size() < kMinStageRows) {
    return "table \"Data/Stage\" has " + std::to_string(stageData.size()) + " rows, at least 2 are needed";
  }
  if (charData.empty()) return "table \"Data/Char\" has no rows";
  if (weaponData.size() != charData.size()) {
    return "table \"Data/Weapon\" has " + std::to_string(weaponData.size()) + " rows for " +
           std::to_string(charData.size()) + " characters";
  }
  return std::nullopt;
}

}  // namespace ak
