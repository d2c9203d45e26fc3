#pragma once
// The names of the scene objects that more than one folder looks up: the scene builders
// make them, the controllers, the autoplayer and the tests find them by these names.
#include <string>

namespace ak {

// The run-long object: the scene changer and the tables live on it, kept across loads.
inline constexpr const char* kGameSystemObject = "GameSystem";

// Title.
inline constexpr const char* kLoginButton = "LoginButton";

// Ready.
inline constexpr const char* kMsgPopup = "MsgPopup";
inline constexpr const char* kMsgOkButton = "MsgOkButton";
inline constexpr const char* kStartButton = "StartButton";
inline constexpr const char* kWatchButton = "WatchButton";
// The choice of character `index` (0-based).
inline std::string CharacterButton(int index) {
  return "Character_" + std::to_string(index);
}

// Stage: the actors. The character and each enemy also carry their name as their tag.
inline constexpr const char* kPlayerObject = "Player";
inline constexpr const char* kPlayerTag = "Player";
inline constexpr const char* kEnemyObject = "Enemy";
inline constexpr const char* kEnemyTag = "Enemy";
inline constexpr const char* kSpawnPoint = "SpawnPoint";

// Stage: the heads-up display and its popups.
inline constexpr const char* kVPad = "VPad";
inline constexpr const char* kAttackBtn = "AttackBtn";
inline constexpr const char* kSkillBtn = "SkillBtn";
inline constexpr const char* kUpgradeGroup = "UpgradeGroup";
inline constexpr const char* kPowUpBtn = "PowUPBtn";
inline constexpr const char* kHpUpBtn = "HpUPBtn";
inline constexpr const char* kPausePopup = "PausePopup";
inline constexpr const char* kContinueBtn = "ContinueBtn";
inline constexpr const char* kGameoverPopup = "GameoverPopup";
inline constexpr const char* kPopupExitBtn = "PopupExitBtn";

// A watched run: the bar of playback controls over the stage.
inline constexpr const char* kWatchBar = "WatchBar";
inline constexpr const char* kWatchCaption = "WatchCaption";
inline constexpr const char* kWatchPauseButton = "WatchPauseButton";
inline constexpr const char* kWatchLeaveButton = "WatchLeaveButton";
// The speed `times` (1, 2 or 4).
inline std::string WatchSpeedButton(int times) {
  return "WatchSpeed" + std::to_string(times) + "Button";
}
// The watch scene of `--watch URL`: what it is doing, or why the run cannot be watched.
inline constexpr const char* kWatchMessage = "WatchMessage";
inline constexpr const char* kWatchBackButton = "WatchBackButton";

}  // namespace ak
