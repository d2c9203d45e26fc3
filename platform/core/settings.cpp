#include "platform/core/settings.h"

#include "platform/core/durable_file.h"

#include <pwd.h>
#include <unistd.h>

#include <cctype>
#include <cstdlib>
#include <fstream>

namespace ak {

namespace {

std::string Trim(std::string_view s) {
  size_t b = 0, e = s.size();
  while (b < e && std::isspace(static_cast<unsigned char>(s[b]))) ++b;
  while (e > b && std::isspace(static_cast<unsigned char>(s[e - 1]))) --e;
  return std::string(s.substr(b, e - b));
}

// The user's home: $HOME, or the account's own when it is unset (a service, a bare env).
std::filesystem::path Home() {
  if (const char* home = std::getenv("HOME"); home && *home == '/') return home;
  if (const passwd* pw = ::getpwuid(::getuid()); pw && pw->pw_dir && *pw->pw_dir == '/') return pw->pw_dir;
  return "/";
}

// As the XDG rules say: a relative path in the variable is not valid and is ignored.
std::filesystem::path XdgFolder(const char* variable, const char* fallbackUnderHome) {
  if (const char* v = std::getenv(variable); v && *v == '/') return std::filesystem::path(v) / "agekeeper";
  return Home() / fallbackUnderHome / "agekeeper";
}

}  // namespace

std::optional<std::string> Settings::Get(std::string_view key) const {
  auto it = values_.find(key);
  if (it == values_.end()) return std::nullopt;
  return it->second;
}

std::string Settings::GetOr(std::string_view key, std::string_view fallback) const {
  auto v = Get(key);
  return v ? *v : std::string(fallback);
}

Result<void> Settings::LoadFile(const std::filesystem::path& file) {
  std::error_code ec;
  auto status = std::filesystem::status(file, ec);
  if (!std::filesystem::exists(status)) return {};
  // Opening a named pipe waits for a writer for ever; a device may never end.
  if (!std::filesystem::is_regular_file(status))
    return Error{"settings file " + file.string() + " is not a regular file", ErrorKind::kInvalid};
  std::ifstream in(file, std::ios::binary);
  if (!in) return Error{"cannot read settings file " + file.string(), ErrorKind::kIo};
  // No more than the limit and one byte is read: the path may name a device or a pipe.
  std::string whole(kMaxFileBytes + 1, '\0');
  in.read(whole.data(), static_cast<std::streamsize>(whole.size()));
  if (in.bad()) return Error{"cannot read settings file " + file.string(), ErrorKind::kIo};
  whole.resize(static_cast<size_t>(in.gcount()));
  if (whole.size() > kMaxFileBytes)
    return Error{"settings file " + file.string() + " is over 1 MiB", ErrorKind::kLimit};
  return LoadText(whole, file.string());
}

Result<void> Settings::LoadText(std::string_view whole, const std::string& name) {
  int number = 0;
  size_t pos = 0;
  while (pos < whole.size()) {
    size_t end = whole.find('\n', pos);
    if (end == std::string_view::npos) end = whole.size();
    std::string_view text = whole.substr(pos, end - pos);
    pos = end + 1;
    ++number;
    if (auto hash = text.find('#'); hash != std::string_view::npos) text = text.substr(0, hash);
    std::string trimmed = Trim(text);
    if (trimmed.empty()) continue;
    auto eq = trimmed.find('=');
    if (eq == std::string::npos || Trim(std::string_view(trimmed).substr(0, eq)).empty()) {
      return Error{name + ":" + std::to_string(number) + ": expected key = value", ErrorKind::kDamaged};
    }
    Set(Trim(std::string_view(trimmed).substr(0, eq)), Trim(std::string_view(trimmed).substr(eq + 1)));
  }
  return {};
}

Result<void> Settings::SaveFile(const std::filesystem::path& file,
                                const std::vector<std::string>& keys) const {
  std::string text;
  for (const std::string& key : keys) {
    if (auto v = Get(key)) text += key + " = " + *v + '\n';
  }
  return WriteFileDurably(file, text);
}

void Settings::LoadEnvironment(char** environ) {
  constexpr std::string_view kPrefix = "AGEKEEPER_";
  for (char** e = environ; e && *e; ++e) {
    std::string_view entry = *e;
    if (entry.substr(0, kPrefix.size()) != kPrefix) continue;
    auto eq = entry.find('=');
    if (eq == std::string_view::npos) continue;
    std::string key(entry.substr(kPrefix.size(), eq - kPrefix.size()));
    for (char& c : key) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    Set(std::move(key), std::string(entry.substr(eq + 1)));
  }
}

std::filesystem::path Settings::ConfigFolder() {
  return XdgFolder("XDG_CONFIG_HOME", ".config");
}
std::filesystem::path Settings::DataFolder() {
  return XdgFolder("XDG_DATA_HOME", ".local/share");
}

}  // namespace ak
