/*
 * Names a state through a table indexed by its numeric value, so the table must keep the enum's
 * order; values outside 0 to 16 give "?".
 */
#include "stage/stage_state.h"

namespace ak {

const char* StageStateName(StageState state) {
  static constexpr const char* kNames[] = {
      "Init", "Ready", "Opening", "Start",  "BossStart", "CrazyStart", "Restart", "Playing", "Pause",
      "Wait", "Clear", "Reset",   "Result", "Next",      "GameOver",   "Ending",  "Finish"};
  auto i = static_cast<int32_t>(state);
  return i >= 0 && i < 17 ? kNames[i] : "?";
}

}  // namespace ak
