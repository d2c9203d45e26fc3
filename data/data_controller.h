#pragma once
// Holds the four game tables, the signed-in user's record and the chosen character for
// the whole run.
#include <optional>
#include <string>
#include <vector>

#include "app/singleton.h"
#include "data/records.h"

namespace ak {

class DataController : public Singleton<DataController> {
 public:
  std::string url;
  int32_t selectedChar = 0;
  std::vector<UserData> userData;
  std::vector<EnemyData> enemyData;
  std::vector<StageData> stageData;
  std::vector<CharacterData> charData;
  std::vector<WeaponData> weaponData;

  void GetEnemyData();
  void GetCharData();
  void GetWeaponData();
  void GetStageData();

  // Why the loaded tables can't carry a stage, or nothing when they can: each table read
  // cleanly and holds the rows the game relies on.
  std::optional<std::string> TablesProblem() const;

  static constexpr size_t kMinEnemyRows = 6;
  static constexpr size_t kMinStageRows = 2;

 private:
  template <class T>
  void LoadTable(const char* firstLine, const char* path, std::vector<T>& table, const char* prefix,
                 const char* typeName, bool& loaded);

  bool enemyLoaded_ = false;
  bool charLoaded_ = false;
  bool weaponLoaded_ = false;
  bool stageLoaded_ = false;
};

}  // namespace ak
