/*
 * Fills one map of settings from text lines and environment entries, writes chosen keys back to a
 * file, and works out the user's folders. Both sources end in Set, which overwrites, so the order
 * in which the caller loads them decides which value wins. Lookups match a key's case exactly;
 * only names from the environment are lowercased on the way in.
 */
#include "platform/core/settings.h"

#include "platform/core/durable_file.h"

#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <cstring>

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
  // An empty or relative HOME counts as unset; "/" is the last resort, so the result is always
  // absolute.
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
  // The fallback stands in only for an absent key: a value stored as empty is returned empty.
  return v ? *v : std::string(fallback);
}

Result<void> Settings::LoadFile(const std::filesystem::path& file) {
  // Opened without waiting and checked on the open file itself: a named pipe would wait for a
  // writer for ever, and a check by name could be answered by another file than the one read.
  const int fd = ::open(file.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) {
    // Only a missing file passes as success; one that exists but cannot be opened, for lack of
    // permission for example, is an error.
    if (errno == ENOENT) return {};
    return Error{"cannot read settings file " + file.string() + ": " + std::strerror(errno), ErrorKind::kIo};
  }
  struct stat st {};
  const bool regular = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode);
  if (!regular) {
    ::close(fd);
    return Error{"settings file " + file.string() + " is not a regular file", ErrorKind::kInvalid};
  }
  // No more than the limit and one byte is read.
  std::string whole(kMaxFileBytes + 1, '\0');
  size_t got = 0;
  // A read may return fewer bytes than asked for, so it repeats until the buffer is full or 0
  // marks the end of the file.
  while (got < whole.size()) {
    const ssize_t n = ::read(fd, whole.data() + got, whole.size() - got);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      ::close(fd);
      return Error{"cannot read settings file " + file.string(), ErrorKind::kIo};
    }
    if (n == 0) break;
    got += static_cast<size_t>(n);
  }
  ::close(fd);
  whole.resize(got);
  // The spare byte tells a full file from one too big: 1048576 bytes pass, while 1048577 are
  // refused before any line is parsed.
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
    // Blank and comment lines count too, so the number in an error matches the line in the file.
    ++number;
    // The cut falls at the first '#' anywhere in the line, so "name = a#b" stores "a".
    if (auto hash = text.find('#'); hash != std::string_view::npos) text = text.substr(0, hash);
    std::string trimmed = Trim(text);
    if (trimmed.empty()) continue;
    auto eq = trimmed.find('=');
    // Only the first '=' splits: "k = a=b" stores "a=b", and "k =" stores an empty value, but "=
    // v" has no key and fails. Lines above the failing one have already been set.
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
    // A key with no value is left out. The file is replaced whole, so keys not listed here vanish
    // from it.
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
    // "AGEKEEPER_SERVER=a=b" sets "server" to "a=b". Unlike values from a file, this one is not
    // trimmed and may contain '#'.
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
