#pragma once
#include <cstdint>

namespace ak {

// Crash is declared and never entered.
enum class EnemyState : int32_t { Idle = 0, Attack = 1, Crash = 2, Dead = 3 };

}  // namespace ak
