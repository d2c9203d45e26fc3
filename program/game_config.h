#pragma once
#include "data/saved_settings.h"
#include "data/server_exchange.h"
#include "platform/core/command_line.h"
#include "platform/core/engine.h"
#include "platform/core/result.h"
#include "platform/services/games_service.h"

namespace ak {

// The games service's identifier of the game's one leaderboard.
inline constexpr const char* kDefaultLeaderboardId = "agekeeper_main";
// Who the emulated phone signs in as (setting "android_user").
inline constexpr const char* kDefaultAndroidUser = "AndroidPlayer";

// Settings, resources, clock, random numbers and log of a run, from the command line and
// the user's settings.
Result<void> ConfigureEngine(Engine& engine, const CommandLine& options, char** environ);
// The same from the command line alone: no settings file, no saved settings, no environment,
// so a playback comes out alike whoever runs it and reads nothing of theirs.
Result<void> ConfigureEngineWithoutUserFiles(Engine& engine, const CommandLine& options);

// The games-service layer's set-up from the settings: server, android_user, browser.
GamesServiceConfig GamesServiceConfigFrom(const Settings& settings);

}  // namespace ak
