#pragma once
// The keys the game reads. Android's back key arrives as Escape; a gamepad's attack button
// as Space, its start button as Escape, X as Q (the skill) and the shoulders as 1 and 2.
#include <optional>
#include <string_view>

namespace ak {

enum class Key { kEscape, kSpace, kLeft, kRight, kUp, kDown, kW, kA, kS, kD, kEnter, kQ, k1, k2 };
inline constexpr int kKeyCount = static_cast<int>(Key::k2) + 1;

// The names input scripts use: "Escape", "Space", "Left", ..., "W", "A", "S", "D", "Enter", "Q",
// "1", "2" (the digits of the main row and the keypad alike).
std::string_view KeyName(Key key);
std::optional<Key> KeyFromName(std::string_view name);

}  // namespace ak
