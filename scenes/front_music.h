#pragma once
namespace ak {
// The title and ready scenes' own track: calm, so the stage's music starts the fight.
inline constexpr const char* kFrontMusic = "Audio/Hearth Song";
}  // namespace ak
