#pragma once
#include <cstdint>

namespace ak {

// The stage's course. Reset, Result, Ending and Finish are declared and never entered.
enum class StageState : int32_t {
  Init = 0,
  Ready = 1,
  Opening = 2,
  Start = 3,
  BossStart = 4,
  CrazyStart = 5,
  Restart = 6,
  Playing = 7,
  Pause = 8,
  Wait = 9,
  Clear = 10,
  Reset = 11,
  Result = 12,
  Next = 13,
  GameOver = 14,
  Ending = 15,
  Finish = 16,
};

const char* StageStateName(StageState state);

}  // namespace ak
