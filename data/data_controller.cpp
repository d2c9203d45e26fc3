/*
 * Keeps the game's tables and the user's record, filling them from resource files or from the
 * server's script. Both ways parse JSON into a local result, check a table's ranges, and replace
 * the stored rows only when everything passed, so a failure leaves the former rows in place. Each
 * table has a loaded flag, raised on success and not lowered here. File loads finish within the
 * call, while server fetches are coroutines that complete after their answer arrives. Before play,
 * CheckTables uses the flags, row counts and recorded file errors to decide whether the tables can
 * carry a stage.
 */
#include "data/data_controller.h"

#include <algorithm>

#include "data/json_helper.h"
#include "data/server_exchange.h"
#include "data/table_ranges.h"
#include "platform/net/http_client.h"

namespace ak {

void DataController::OnCreate() {
  Singleton<DataController>::OnCreate();
  // The fetch coroutines post to this address when they run, so it has to be set before the first
  // of them starts.
  url = ServerScriptUrl(protocol::kDataScript);
}

// The path serves twice: it names the resource, and it is the key in loadErrors_ under which
// CheckTables looks up the reason, so both must spell it alike. After a good load, a failed reload
// keeps both the old rows and the raised flag, so CheckTables still accepts the table.
template <class T>
void DataController::LoadTable(const char* firstLine, const char* path, std::vector<T>& table,
                               const char* prefix, const char* typeName, bool& loaded) {
  LogInfo(firstLine);
  // AK_TRY leaves the enclosing function with the error. The lambda gives it a Result to return,
  // so a failed read, parse or range check ends up in the one branch below.
  auto rows = [path]() -> Result<std::vector<T>> {
    AK_TRY(text, Engine::Current().resources().LoadText(path));
    AK_TRY(read, JsonHelper::FromJson<T>(text));
    AK_TRY_VOID(CheckTableRanges(read));
    return read;
  }();
  if (!rows) {
    // The former table stays: a bad file must not wipe what was read before.
    LogError(std::string("Table \"") + path + "\": " + rows.error().message);
    // A repeated failure overwrites the older reason, where a plain insert would keep the first.
    loadErrors_.insert_or_assign(path, rows.error());
    return;
  }
  loadErrors_.erase(path);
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

// Starts the exchange on this component at once, whereas GetUserDataSequence only hands the
// sequence back for the caller to start.
SequenceHandle DataController::GetUserData(std::string userId, ObjectRef sender) {
  LogInfo("Get User Data from Tavrel server...");
  return StartSequence(GetUserDataSequence(std::move(userId), sender));
}

Sequence DataController::GetUserDataSequence(std::string userId, ObjectRef sender) {
  return FetchUserData(Ref<DataController>(this), std::move(userId), sender);
}

// The exchanges are static coroutines holding the controller as a Ref: a returned sequence
// may be started on another component, later, and outlive this one.
Sequence DataController::FetchUserData(Ref<DataController> self, std::string userId, ObjectRef sender) {
  if (!self) co_return;
  WebResponse answer = co_await PostForm(Engine::Current(), self->url, protocol::UserDataForm(userId));
  // The controller may have been destroyed while the request was under way, so the Ref is tested
  // again before anything is written through it.
  if (!self) co_return;
  // Stored before any check, so a failed request is kept too. The readable mark is set further
  // down, only once a user row has been read.
  self->lastUserData = {answer, false};
  if (!answer.ok) {
    LogError(answer.error);
    co_return;
  }
  LogInfo("User Data: " + answer.text);
  auto rows = JsonHelper::FromJson<UserData>(answer.text);
  if (!rows) {
    LogError("Cannot read User Data: " + rows.error().message);
    co_return;
  }
  // Row 0 is the user, and the ready scene and the score upload read it: no row is no record.
  if (rows->empty()) {
    LogError("Cannot read User Data: the answer holds no user row");
    co_return;
  }
  self->lastUserData.readable = true;
  self->userData = std::move(rows).value();
  LogInfo("Get User Data completed!");
  // Sent last, so the receiver finds userData already replaced. The early returns above send
  // nothing: the sender hears of success only.
  Engine::Current().SendMessage(sender, "GetDataDone");
}

// The table and its flag come as member pointers and are resolved through self only after the
// wait, so no reference into the controller is held across it. The strings are taken by value
// because the coroutine can outlive its caller's arguments.
template <class T>
Sequence DataController::FetchTable(Ref<DataController> self, std::string reqData,
                                    std::vector<T> DataController::*table, bool DataController::*loaded,
                                    std::string name, std::string prefix, std::string completion) {
  if (!self) co_return;
  WebResponse answer = co_await PostForm(Engine::Current(), self->url, protocol::TableForm(reqData));
  if (!self) co_return;
  if (!answer.ok) {
    LogError(answer.error);
    co_return;
  }
  LogInfo(prefix + answer.text);
  auto rows = JsonHelper::FromJson<T>(answer.text);
  if (!rows) {
    LogError("Cannot read " + name + ": " + rows.error().message);
    co_return;
  }
  // Server rows must pass the same range check as file rows. A failure here is only logged, not
  // put in loadErrors_, so CheckTables can give a reason for failed file loads alone.
  if (auto checked = CheckTableRanges(*rows); !checked) {
    LogError(std::string("Cannot read ") + name + ": " + checked.error().message);
    co_return;
  }
  (*self).*table = std::move(rows).value();
  (*self).*loaded = true;
  LogInfo(completion);
}

Sequence DataController::GetEnemyDataSequence() {
  return FetchTable(Ref<DataController>(this), std::string(protocol::request::kEnemyData),
                    &DataController::enemyData, &DataController::enemyLoaded_, "Enemy Data",
                    "Enemy Data: ", "Get Enemy Data completed!");
}

Sequence DataController::GetCharDataSequence() {
  return FetchTable(Ref<DataController>(this), std::string(protocol::request::kCharData),
                    &DataController::charData, &DataController::charLoaded_, "Character Data",
                    "Character Data: ", "Get Character Data completed!");
}

Sequence DataController::GetWeaponDataSequence() {
  return FetchTable(Ref<DataController>(this), std::string(protocol::request::kWeaponData),
                    &DataController::weaponData, &DataController::weaponLoaded_, "Weapon Data",
                    "Weapon Data: ", "Get Weapon Data completed!");
}

Sequence DataController::GetStageDataSequence() {
  return FetchTable(Ref<DataController>(this), std::string(protocol::request::kStageData),
                    &DataController::stageData, &DataController::stageLoaded_, "Stage Data",
                    "Stage Data: ", "Get Stage Data completed!");
}

// Takes the rows without a range check and marks all four tables loaded, even empty ones;
// CheckTables still rejects those by their row counts.
void DataController::SetTables(std::vector<CharacterData> chars, std::vector<WeaponData> weapons,
                               std::vector<EnemyData> enemies, std::vector<StageData> stages) {
  charData = std::move(chars);
  weaponData = std::move(weapons);
  enemyData = std::move(enemies);
  stageData = std::move(stages);
  charLoaded_ = weaponLoaded_ = enemyLoaded_ = stageLoaded_ = true;
}

// Returns the first problem found. The loaded flags are tested before any row is counted, so a
// table that never arrived is reported as not loaded rather than as too short.
Result<void> DataController::CheckTables(size_t characters) const {
  // Why a table did not load, so the stage's notice says what to mend.
  auto notLoaded = [this](const std::string& path) {
    const std::string what = "table \"" + path + "\" did not load";
    auto why = loadErrors_.find(path);
    // Without a recorded file error the answer is a plain kNotFound, as when no file load was
    // tried.
    return why == loadErrors_.end() ? Error{what, ErrorKind::kNotFound} : why->second.Within(what + ": ");
  };
  auto damaged = [](std::string why) { return Error{std::move(why), ErrorKind::kDamaged}; };
  if (!stageLoaded_) return notLoaded("Data/Stage");
  if (!enemyLoaded_) return notLoaded("Data/Enemy");
  if (!charLoaded_) return notLoaded("Data/Char");
  if (!weaponLoaded_) return notLoaded("Data/Weapon");
  // Has to precede the loop below, which reads rows 3, 4 and 5 without a bounds check.
  if (enemyData.size() < kMinEnemyRows) {
    return damaged("table \"Data/Enemy\" has " + std::to_string(enemyData.size()) +
                   " rows, at least 6 are needed");
  }
  // Only a boss's death ends its age: a boss row of another type would leave the stage
  // waiting for ever after that boss.
  for (size_t i = 3; i < 6; ++i) {
    if (enemyData[i].eType != "Boss") {
      return damaged("table \"Data/Enemy\" row " + std::to_string(i) +
                     ": key \"eType\" must be \"Boss\" on a boss row");
    }
  }
  if (stageData.size() < kMinStageRows) {
    return damaged("table \"Data/Stage\" has " + std::to_string(stageData.size()) +
                   " rows, at least 2 are needed");
  }
  // Longer tables are fine: only the characters on offer are read.
  characters = std::max<size_t>(characters, 1);
  // A count of 0 was raised to 1 above, so an empty table fails even then. With 4 characters, 3
  // rows are refused and 6 pass.
  if (charData.size() < characters) {
    return damaged("table \"Data/Char\" has " + std::to_string(charData.size()) + " rows for " +
                   std::to_string(characters) + " characters");
  }
  if (weaponData.size() < characters) {
    return damaged("table \"Data/Weapon\" has " + std::to_string(weaponData.size()) + " rows for " +
                   std::to_string(characters) + " characters");
  }
  return {};
}

}  // namespace ak
