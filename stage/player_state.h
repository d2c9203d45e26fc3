#pragma once
#include <cstdint>

namespace ak {

// Walk, Run, Jump and GameOver are declared and never entered.
enum class PlayerState : int32_t {
  Idle = 0,
  Walk = 1,
  Run = 2,
  Attack = 3,
  Jump = 4,
  Crash = 5,
  Die = 6,
  GameOver = 7
};

}  // namespace ak
