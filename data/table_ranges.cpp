/*
 * Turns a table row into either success or one message naming the first field that is out of
 * range. Each CheckRanges overload builds a temporary Check, chains one call per field and ends
 * with Outcome. The chain shares a single optional message, so the order of the calls decides
 * which problem is reported when a row has several.
 */
#include "data/table_ranges.h"

#include <charconv>
#include <optional>

#include "platform/core/number_text.h"
#include "platform/core/resources.h"

namespace ak {

namespace {

// Checks fields in order and keeps the first problem.
class Check {
 public:
  // The length is tested before the path, so an empty name is reported by its size and the path
  // test sees a name of 1 to 255 bytes. The prefix is not counted: a name of 256 bytes fails
  // whatever folder it belongs to.
  Check& Name(const char* key, const std::string& value, const char* prefix) {
    if (problem_) return *this;
    if (value.empty() || value.size() > TableRanges::kMaxName) {
      problem_ = Key(key) + "is " + std::to_string(value.size()) + " bytes long, expected 1 to " +
                 std::to_string(TableRanges::kMaxName);
    } else if (!Resources::IsSafePath(prefix + value)) {
      // docs/content.md says what a plain path is: the line must fit the stage's notice.
      problem_ = Key(key) + "is not a plain resource path";
    }
    return *this;
  }
  // Both ends are allowed: with 0 to 1000, a speed of 1000 passes and 1000.5 is reported.
  Check& Number(const char* key, float value, float min, float max) {
    if (!problem_ && (value < min || value > max)) {
      problem_ =
          Key(key) + "is " + NumberText(value) + ", expected " + NumberText(min) + " to " + NumberText(max);
    }
    return *this;
  }
  // Zero itself fails here, unlike in Number, so a character cannot start with no health.
  Check& Above0(const char* key, float value, float max) {
    if (!problem_ && (value <= 0 || value > max)) {
      problem_ = Key(key) + "is " + NumberText(value) + ", expected above 0 up to " + NumberText(max);
    }
    return *this;
  }
  Check& NotNegative(const char* key, float value) {
    if (!problem_ && value < 0) problem_ = Key(key) + "is " + NumberText(value) + ", expected 0 or more";
    return *this;
  }
  // Integers are compared and printed as integers, so a large reward is not rounded as it would be
  // through a float. Both ends are allowed: sAge may be 0, 1 or 2.
  Check& Whole(const char* key, int32_t value, int32_t min, int32_t max) {
    if (!problem_ && (value < min || value > max)) {
      problem_ = Key(key) + "is " + std::to_string(value) + ", expected " + std::to_string(min) + " to " +
                 std::to_string(max);
    }
    return *this;
  }
  Check& AtMost(const char* key, int32_t value, int32_t max) {
    if (!problem_ && value > max) {
      problem_ = Key(key) + "is " + std::to_string(value) + ", expected at most " + std::to_string(max);
    }
    return *this;
  }
  // Copies the message into the error, so the result outlives the temporary Check at the end of
  // the chain.
  Result<void> Outcome() const {
    if (problem_) return Error{*problem_, ErrorKind::kDamaged};
    return {};
  }

 private:
  static std::string Key(const char* key) { return std::string("key \"") + key + "\" "; }
  // Empty while the fields so far are in range. Once set it is not replaced, since each check
  // tests it first.
  std::optional<std::string> problem_;
};

using R = TableRanges;

}  // namespace

Result<void> CheckRanges(const CharacterData& r) {
  return Check()
      .Name("cName", r.cName, "Objects/Player/")
      .Number("cSpeed", r.cSpeed, 0, R::kMaxSpeed)
      .Number("cPower", r.cPower, 0, R::kMaxStrength)
      .Above0("cHealth", r.cHealth, R::kMaxStrength)
      .NotNegative("cRecovery", r.cRecovery)
      .Outcome();
}

Result<void> CheckRanges(const WeaponData& r) {
  return Check()
      .Name("wName", r.wName, "Objects/Player/")
      .NotNegative("wDelay", r.wDelay)
      .Number("wSuperPower", r.wSuperPower, 0, R::kMaxStrength)
      .NotNegative("wSuperDelay", r.wSuperDelay)
      .Outcome();
}

Result<void> CheckRanges(const EnemyData& r) {
  return Check()
      .Name("eName", r.eName, "Objects/Enemy/")
      .Whole("eEXP", r.eEXP, 0, R::kMaxReward)
      .Whole("eScore", r.eScore, 0, R::kMaxReward)
      .Number("ePower", r.ePower, 0, R::kMaxStrength)
      .Number("eSpeed", r.eSpeed, 0, R::kMaxSpeed)
      .NotNegative("eDelay", r.eDelay)
      .Number("eHealth", r.eHealth, 0, R::kMaxStrength)
      .Outcome();
}

Result<void> CheckRanges(const StageData& r) {
  return Check()
      .Whole("sLevel", r.sLevel, 0, R::kMaxWaves)
      .Whole("sAge", r.sAge, 0, R::kLastAge)
      .Whole("sWaveCount", r.sWaveCount, 0, R::kMaxWaves)
      // A negative count is a wave without enemies.
      .AtMost("sSpawnCount", r.sSpawnCount, R::kMaxWaves)
      .NotNegative("sWaveDelay", r.sWaveDelay)
      .NotNegative("sSpawnDelay", r.sSpawnDelay)
      .Outcome();
}

}  // namespace ak
