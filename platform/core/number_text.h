#pragma once
// Numbers as the game shows, logs and writes them: one form everywhere, so what a file or a
// peer reads back is the number that was written.
#include <charconv>
#include <string>

namespace ak {

// The shortest text that reads back as the same float: 10 as "10", 12.5 as "12.5", 0.1f as
// "0.1" (not 0.100000001), a value the tables give as typed.
inline std::string NumberText(float value) {
  char text[32];
  const auto [end, ec] = std::to_chars(text, text + sizeof text, value);
  // 32 bytes hold every float, so this never fails.
  return ec == std::errc() ? std::string(text, end) : std::string("?");
}

}  // namespace ak
