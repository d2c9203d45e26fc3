#pragma once
namespace ak {
// The title and ready scenes play the game's main theme until they have tracks of their own.
inline constexpr const char* kFrontMusic = "Audio/Infinite Descent";
}  // namespace ak
