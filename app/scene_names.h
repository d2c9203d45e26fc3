#pragma once
// The names by which the game's scenes are registered and loaded.
namespace ak {

inline constexpr const char* kTitleScene = "Title";
inline constexpr const char* kLoadingScene = "Loading";
inline constexpr const char* kReadyScene = "Ready";
inline constexpr const char* kStageScene = "Stage";

// The run-long object: the scene changer and the tables live on it, kept across loads.
inline constexpr const char* kGameSystemObject = "GameSystem";

}  // namespace ak
