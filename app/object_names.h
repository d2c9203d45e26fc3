#pragma once
// The names of the scene objects a controller looks up: the scene builders make them, the
// controllers, the autoplayer and the tests find them by these names.
#include <string>

namespace ak {

// The run-long object: the scene changer and the tables live on it, kept across loads.
inline constexpr const char* kGameSystemObject = "GameSystem";

// Loading.
inline constexpr const char* kLoadingSlider = "LoadingSlider";

// Title.
inline constexpr const char* kLoginButton = "LoginButton";
inline constexpr const char* kStatusText = "StatusText";
inline constexpr const char* kVersionText = "VersionText";

// The settings popup of the title and the ready scene.
inline constexpr const char* kMusicSlider = "MusicSlider";
inline constexpr const char* kEffectsSlider = "EffectsSlider";
inline constexpr const char* kSettingsCloseBtn = "SettingsCloseBtn";

// Ready.
inline constexpr const char* kMsgPopup = "MsgPopup";
inline constexpr const char* kMsgOkButton = "MsgOkButton";
inline constexpr const char* kStartButton = "StartButton";
// Beside START: the day's run, on the seed the server deals every player that day.
inline constexpr const char* kDailyButton = "DailyButton";
// Over DAILY: the player's rank on today's board and the time left in the day.
inline constexpr const char* kDailyRankText = "DailyRankText";
// Under it: why DAILY could not start (it needs the server).
inline constexpr const char* kDailyNoteText = "DailyNoteText";
inline constexpr const char* kBackButton = "BackButton";
inline constexpr const char* kRankButton = "RankButton";
inline constexpr const char* kReportButton = "ReportButton";
// The player's id, on the ready scene and on the stage's display.
inline constexpr const char* kUserIdText = "UserIdText";
inline constexpr const char* kGameScoreText = "GameScoreText";
// The character buttons' column, and the chosen one's card, power and health.
inline constexpr const char* kSelectGroup = "SelectGroup";
inline constexpr const char* kCharacterInfo = "CharacterInfo";
inline constexpr const char* kCharPowerText = "CharPowerText";
inline constexpr const char* kCharHealthText = "CharHealthText";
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
// The character's child where thrown weapons start.
inline constexpr const char* kFirePoint = "FirePoint";
inline constexpr const char* kStageBGImg = "StageBGImg";

// Stage: the heads-up display and its popups.
inline constexpr const char* kAgeImg = "AgeImg";
inline constexpr const char* kWaveText = "WaveText";
inline constexpr const char* kClearText = "ClearText";
inline constexpr const char* kBossWarningText = "BossWarningText";
inline constexpr const char* kPauseBtn = "PauseBtn";
inline constexpr const char* kVPad = "VPad";
inline constexpr const char* kAttackBtn = "AttackBtn";
inline constexpr const char* kSkillBtn = "SkillBtn";
inline constexpr const char* kUpgradeGroup = "UpgradeGroup";
inline constexpr const char* kPowUpBtn = "PowUPBtn";
inline constexpr const char* kHpUpBtn = "HpUPBtn";
inline constexpr const char* kPausePopup = "PausePopup";
inline constexpr const char* kContinueBtn = "ContinueBtn";
inline constexpr const char* kRetryBtn = "RetryBtn";
inline constexpr const char* kExitBtn = "ExitBtn";
inline constexpr const char* kCloseBtn = "CloseBtn";
inline constexpr const char* kGameoverPopup = "GameoverPopup";
inline constexpr const char* kPopupAgeImg = "PopupAgeImg";
inline constexpr const char* kPopupWaveText = "PopupWaveText";
inline constexpr const char* kPopupScoreText = "PopupScoreText";
inline constexpr const char* kPopupNoteText = "PopupNoteText";
inline constexpr const char* kPopupExitBtn = "PopupExitBtn";
// The panel shown when the tables cannot be read.
inline constexpr const char* kDataProblemBackBtn = "DataProblemBackBtn";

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
