#pragma once
#include <filesystem>

#include "platform/core/settings.h"

namespace ak {

// Where the settings changed in the game are kept between runs (setting
// "saved_settings_file", by default the game's data folder): the settings popup writes it,
// the program reads it at start.
inline std::filesystem::path SavedSettingsFile(const Settings& settings) {
  if (auto file = settings.Get("saved_settings_file")) return *file;
  return Settings::DataFolder() / "settings.ini";
}

}  // namespace ak
