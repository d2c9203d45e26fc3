/*
 * Translates keys to script names and back through one table indexed by the enum's value.
 */
#include "platform/input/key.h"

#include <array>

namespace ak {

namespace {
// Must follow Key's order: entry 5, "Down", is kDown.
constexpr std::array<std::string_view, kKeyCount> kNames = {
    "Escape", "Space", "Left", "Right", "Up", "Down", "W", "A", "S", "D", "Enter", "Q", "1", "2"};
}

std::string_view KeyName(Key key) {
  return kNames[static_cast<size_t>(key)];
}

// Case matters: "space" is unknown.
std::optional<Key> KeyFromName(std::string_view name) {
  for (size_t i = 0; i < kNames.size(); ++i) {
    if (kNames[i] == name) return static_cast<Key>(i);
  }
  return std::nullopt;
}

}  // namespace ak
