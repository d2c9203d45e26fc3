#pragma once
#include "platform/core/command_line.h"
#include "platform/core/engine.h"
#include "platform/core/result.h"
#include "platform/services/games_service.h"

namespace ak {

inline constexpr const char* kDefaultServer = "http://127.0.0.1:8077/";
// The games service's identifier of the game's one leaderboard.
inline constexpr const char* kDefaultLeaderboardId = "agekeeper_main";
// Who the emulated phone signs in as (setting "android_user").
inline constexpr const char* kDefaultAndroidUser = "AndroidPlayer";

// Settings, resources, clock, random numbers and log of a run, from the command line and
// the user's settings.
Result<void> ConfigureEngine(Engine& engine, const CommandLine& options, char** environ);

// Where the settings changed in the game are kept between runs (setting
// "saved_settings_file", by default the game's data folder). Inline for the scenes' settings
// popup, which writes it.
inline std::filesystem::path SavedSettingsFile(const Settings& settings) {
  if (auto file = settings.Get("saved_settings_file")) return *file;
  return Settings::DataFolder() / "settings.ini";
}

// The games-service layer's set-up from the settings: server, android_user, browser.
GamesServiceConfig GamesServiceConfigFrom(const Settings& settings);

// The game server's base URL, always ending in '/'. Inline so the data holder, which the
// application links, can use it too.
inline std::string ServerBaseUrl(const Settings& settings) {
  std::string url = settings.GetOr("server", kDefaultServer);
  if (url.empty() || url.back() != '/') url += '/';
  return url;
}

}  // namespace ak
