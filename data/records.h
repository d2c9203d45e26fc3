/*
 * Holds the plain value records and, for five of them, the key list that ties each member to its
 * text key. A visitor V is passed to Fields with a record; overload resolution on the record type
 * picks the list, which calls v.Field once per member in the written order. The record is taken by
 * non-const reference, so a visitor can fill the members as well as look at them. PlayerData and
 * Boundary have no such list.
 */
#pragma once
// The table records and the in-memory records of a stage run. Plain data; each record's
// fields are named once in Fields(), which both reads and writes them.
#include <cstdint>
#include <string>

namespace ak {

struct CharacterData {
  std::string cName;
  std::string cType;
  float cSpeed = 0;
  float cPower = 0;
  float cHealth = 0;
  float cRecovery = 0;
};

struct WeaponData {
  std::string wName;
  std::string wType;
  float wSpeed = 0;
  float wRange = 0;
  float wPower = 0;
  float wDelay = 0;
  float wSuperPower = 0;
  float wSuperDelay = 0;
  float wSuperSpeed = 0;
};

struct EnemyData {
  std::string eName;
  std::string eType;
  int32_t eEXP = 0;
  int32_t eScore = 0;
  float eLevel = 0;
  float ePower = 0;
  float eSpeed = 0;
  float eDelay = 0;
  float eHealth = 0;
};

struct StageData {
  int32_t sLevel = 0;
  int32_t sType = 0;
  int32_t sAge = 0;
  int32_t sWaveCount = 0;
  // May be negative: RangeProblem bounds this count only from above.
  int32_t sSpawnCount = 0;
  float sWaveDelay = 0;
  float sSpawnDelay = 0;
};

struct UserData {
  std::string uCode;
  std::string uID;
  int32_t uGameScore = 0;
  int32_t uGameWave = 0;
};

struct PlayerData {
  std::string Id;
  int32_t Level = 0;
  int32_t EXP = 0;
  // The one number in these records that does not start at 0, so a fresh record has EXP below
  // NextEXP.
  int32_t NextEXP = 100;
  int32_t GameScore = 0;
};

struct Boundary {
  float maxHeight = 0;
  float minHeight = 0;
  float maxWidth = 0;
  float minWidth = 0;
  Boundary() = default;
  // All four arguments are floats, so a swapped pair still compiles. The order is height before
  // width and max before min: Boundary(5, -5, 3, -3) spans -5 to 5 in height and -3 to 3 in width.
  Boundary(float maxH, float minH, float maxW, float minW)
      : maxHeight(maxH), minHeight(minH), maxWidth(maxW), minWidth(minW) {}
};

// The key strings are independent of the member names: renaming a member changes nothing for the
// visitor, while changing a string changes the key it sees.
template <class V>
void Fields(V& v, CharacterData& r) {
  v.Field("cName", r.cName);
  v.Field("cType", r.cType);
  v.Field("cSpeed", r.cSpeed);
  v.Field("cPower", r.cPower);
  v.Field("cHealth", r.cHealth);
  v.Field("cRecovery", r.cRecovery);
}

template <class V>
void Fields(V& v, WeaponData& r) {
  v.Field("wName", r.wName);
  v.Field("wType", r.wType);
  v.Field("wSpeed", r.wSpeed);
  v.Field("wRange", r.wRange);
  v.Field("wPower", r.wPower);
  v.Field("wDelay", r.wDelay);
  v.Field("wSuperPower", r.wSuperPower);
  v.Field("wSuperDelay", r.wSuperDelay);
  v.Field("wSuperSpeed", r.wSuperSpeed);
}

template <class V>
void Fields(V& v, EnemyData& r) {
  v.Field("eName", r.eName);
  v.Field("eType", r.eType);
  v.Field("eEXP", r.eEXP);
  v.Field("eScore", r.eScore);
  v.Field("eLevel", r.eLevel);
  v.Field("ePower", r.ePower);
  v.Field("eSpeed", r.eSpeed);
  v.Field("eDelay", r.eDelay);
  v.Field("eHealth", r.eHealth);
}

template <class V>
void Fields(V& v, StageData& r) {
  v.Field("sLevel", r.sLevel);
  v.Field("sType", r.sType);
  v.Field("sAge", r.sAge);
  v.Field("sWaveCount", r.sWaveCount);
  v.Field("sSpawnCount", r.sSpawnCount);
  v.Field("sWaveDelay", r.sWaveDelay);
  v.Field("sSpawnDelay", r.sSpawnDelay);
}

template <class V>
void Fields(V& v, UserData& r) {
  v.Field("uCode", r.uCode);
  v.Field("uID", r.uID);
  v.Field("uGameScore", r.uGameScore);
  v.Field("uGameWave", r.uGameWave);
}

}  // namespace ak
