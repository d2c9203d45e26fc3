#pragma once
// Numbers as the game shows and logs them.
#include <cstdio>
#include <string>

namespace ak {

// The shortest general form of a 32-bit float: 10 as "10", 12.5 as "12.5", 0.3 as "0.3".
// Seven significant digits are all a float holds, so the float's own noise never shows.
inline std::string GeneralNumber(float value) {
  char text[32];
  std::snprintf(text, sizeof text, "%.7g", static_cast<double>(value));
  return text;
}

}  // namespace ak
