#pragma once
// Scripted input (--input FILE): one timed event a line, so tests and tools drive the game
// as a player would. The whole file is checked before the run starts.
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "platform/core/math.h"
#include "platform/core/result.h"
#include "platform/input/key.h"

namespace ak {

struct ScriptedInput {
  enum class Kind { kKeyDown, kKeyUp, kAxis, kPointerDown, kPointerMove, kPointerUp, kClick };
  double time = 0;  // game seconds
  Kind kind = Kind::kKeyDown;
  Key key = Key::kEscape;
  std::string name;  // the axis, or the object to click
  float value = 0;   // the axis value
  Vec2 position;     // reference frame, origin top left, y down
  int pointer = 0;   // the finger; scripts press with the mouse's
  int line = 0;
};

// Limits that keep a hostile script from exhausting memory.
inline constexpr size_t kMaxInputScriptBytes = 16u << 20;
inline constexpr size_t kMaxInputScriptLine = 4096;

// Events in the order given; the error names the line.
Result<std::vector<ScriptedInput>> ParseInputScript(std::string_view text);
Result<std::vector<ScriptedInput>> LoadInputScript(const std::filesystem::path& file);

}  // namespace ak
