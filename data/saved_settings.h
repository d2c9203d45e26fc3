#pragma once
#include <filesystem>
#include <string>
#include <vector>

#include "platform/core/settings.h"

namespace ak {

// Where the settings changed in the game are kept between runs (setting
// "saved_settings_file", by default the game's data folder): the settings popup writes it,
// the program reads it at start.
inline std::filesystem::path SavedSettingsFile(const Settings& settings) {
  if (auto file = settings.Get("saved_settings_file")) return *file;
  return Settings::DataFolder() / "settings.ini";
}

// The settings the game itself changes, all written whenever one of them changes (the file
// is replaced whole): the volumes and the last chosen character.
inline constexpr const char* kMusicVolumeKey = "volume_music";
inline constexpr const char* kEffectsVolumeKey = "volume_effects";
inline constexpr const char* kChosenCharacterKey = "chosen_character";

inline Result<void> SaveKeptSettings(const Settings& settings) {
  return settings.SaveFile(SavedSettingsFile(settings),
                           {kMusicVolumeKey, kEffectsVolumeKey, kChosenCharacterKey});
}

}  // namespace ak
