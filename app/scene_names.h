#pragma once
// The names by which the game's scenes are registered and loaded.
namespace ak {

inline constexpr const char* kTitleScene = "Title";
inline constexpr const char* kLoadingScene = "Loading";
inline constexpr const char* kReadyScene = "Ready";
// `--watch URL`: fetches the replay, says why when it cannot be watched.
inline constexpr const char* kWatchScene = "Watch";
inline constexpr const char* kStageScene = "Stage";

}  // namespace ak
