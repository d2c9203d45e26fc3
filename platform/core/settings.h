#pragma once
// Settings by name. Layers, the later winning: built-in defaults, the settings file in the
// user's configuration folder, AGEKEEPER_* environment variables, the command line.
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/core/result.h"

namespace ak {

class Settings {
 public:
  void Set(std::string key, std::string value) { values_[std::move(key)] = std::move(value); }
  void Remove(const std::string& key) { values_.erase(key); }
  std::optional<std::string> Get(std::string_view key) const;
  std::string GetOr(std::string_view key, std::string_view fallback) const;

  // "key = value" lines; '#' starts a comment. A missing file is not an error.
  // A file over kMaxFileBytes is refused whole.
  Result<void> LoadFile(const std::filesystem::path& file);
  // The same lines from a text; `name` names it in errors.
  Result<void> LoadText(std::string_view text, const std::string& name);
  // Writes these keys' values as "key = value" lines that LoadFile reads back, replacing the
  // file whole (written aside, then renamed).
  Result<void> SaveFile(const std::filesystem::path& file, const std::vector<std::string>& keys) const;
  // AGEKEEPER_SERVER sets "server", AGEKEEPER_LEADERBOARD_ID sets "leaderboard_id".
  void LoadEnvironment(char** environ);

  // $XDG_CONFIG_HOME/agekeeper (or ~/.config/agekeeper) and the data folder beside it.
  static std::filesystem::path ConfigFolder();
  static std::filesystem::path DataFolder();

  static constexpr size_t kMaxFileBytes = 1u << 20;

 private:
  std::map<std::string, std::string, std::less<>> values_;
};

}  // namespace ak
