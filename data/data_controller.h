#pragma once
// Holds the four game tables, the signed-in user's record and the chosen character for
// the whole run.
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/singleton.h"
#include "data/records.h"
#include "platform/core/ref.h"
#include "platform/core/sequence.h"
#include "platform/net/web_response.h"

namespace ak {

class DataController : public Singleton<DataController> {
 public:
  std::string url;
  int32_t selectedChar = 0;
  // The run ticket the server dealt for the stage run about to begin or under way; empty when
  // it has none (no server, a seed of its own). The stage seeds from it; its RunId is it.
  std::string runTicket;
  std::vector<UserData> userData;
  std::vector<EnemyData> enemyData;
  std::vector<StageData> stageData;
  std::vector<CharacterData> charData;
  std::vector<WeaponData> weaponData;

  void GetEnemyData();
  void GetCharData();
  void GetWeaponData();
  void GetStageData();

  // Fetches the user's record from the game server into userData and then sends
  // "GetDataDone" to `sender`. A failed request or an unreadable answer is logged and
  // leaves userData and the sender alone. The handle tells a caller when the request is over.
  SequenceHandle GetUserData(std::string userId, ObjectRef sender);
  Sequence GetUserDataSequence(std::string userId, ObjectRef sender);
  // How the latest user-record request ended, so the screen that asked can say why it led
  // nowhere: the answer as it came, and whether it held a readable record.
  struct UserDataOutcome {
    WebResponse answer;
    bool readable = false;
  };
  UserDataOutcome lastUserData;

  // The tables from the game server instead of the local resources. Each returns a timed
  // sequence to start on a component; a failure is logged and keeps the held table.
  Sequence GetEnemyDataSequence();
  Sequence GetCharDataSequence();
  Sequence GetWeaponDataSequence();
  Sequence GetStageDataSequence();

  // Tables held elsewhere (a replay's), as if each had loaded.
  void SetTables(std::vector<CharacterData> chars, std::vector<WeaponData> weapons,
                 std::vector<EnemyData> enemies, std::vector<StageData> stages);

  // Whether the loaded tables can carry a stage: each table read cleanly and holds the rows
  // the game relies on, with a character and a weapon row for each of the first `characters`
  // characters. If not, why: the failed load's own error (a table not found, damaged), or a
  // damaged one for missing rows.
  Result<void> CheckTables(size_t characters = kCharactersOnOffer) const;

  static constexpr size_t kMinEnemyRows = 6;
  static constexpr size_t kMinStageRows = 2;
  // The ready scene's choice.
  static constexpr size_t kCharactersOnOffer = 3;

 protected:
  void OnCreate() override;

 private:
  static Sequence FetchUserData(Ref<DataController> self, std::string userId, ObjectRef sender);
  template <class T>
  static Sequence FetchTable(Ref<DataController> self, std::string reqData,
                             std::vector<T> DataController::*table, bool DataController::*loaded,
                             std::string name, std::string prefix, std::string completion);
  template <class T>
  void LoadTable(const char* firstLine, const char* path, std::vector<T>& table, const char* prefix,
                 const char* typeName, bool& loaded);

  bool enemyLoaded_ = false;
  bool charLoaded_ = false;
  bool weaponLoaded_ = false;
  bool stageLoaded_ = false;
  // By path: why the last local load of a table failed.
  std::map<std::string, Error, std::less<>> loadErrors_;
};

}  // namespace ak
