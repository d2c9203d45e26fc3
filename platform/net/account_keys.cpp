/*
 * Keeps account keys in a small text file that is read afresh for each lookup, with nothing cached
 * in memory. Find and Keep both go through Load and bring the server to one spelling with Base, so
 * a key kept for a URL without its closing '/' is found with it too. Keep rewrites the whole file
 * under a lock, while Find takes none.
 */
#include "platform/net/account_keys.h"

#include <fstream>
#include <vector>

#include "platform/core/durable_file.h"
#include "platform/net/web_form.h"
#include "protocol/protocol.h"

namespace ak::account_keys {
namespace {

struct Entry {
  std::string server;
  std::string user;
  std::string key;
};

// One base URL however it was spelled: with its closing '/'.
std::string Base(std::string_view server) {
  std::string base(server);
  if (base.empty() || base.back() != '/') base += '/';
  return base;
}

// Lines of "server TAB user TAB key", server and user form-encoded; a line that is not one
// is passed over, so a damaged line costs only its own key.
std::vector<Entry> Load(const std::filesystem::path& file) {
  std::vector<Entry> entries;
  std::ifstream in(file, std::ios::binary);
  std::string line;
  while (std::getline(in, line)) {
    const size_t a = line.find('\t');
    // With no first tab `b` is npos as well, so one test covers both.
    const size_t b = a == std::string::npos ? a : line.find('\t', a + 1);
    if (b == std::string::npos) continue;
    auto server = FormDecode(std::string_view(line).substr(0, a));
    auto user = FormDecode(std::string_view(line).substr(a + 1, b - a - 1));
    // The rest of the line, so a third tab or a stray '\r' ends up in the key and IsKey refuses
    // the line.
    std::string key = line.substr(b + 1);
    if (!server || !user || !IsKey(key)) continue;
    entries.push_back({Base(*server), std::move(*user), std::move(key)});
  }
  return entries;
}

std::filesystem::path LockFile(const std::filesystem::path& file) {
  std::filesystem::path lock = file;
  lock += ".lock";
  return lock;
}

}  // namespace

std::filesystem::path File(const Settings& settings) {
  if (auto file = settings.Get("account_keys_file")) return *file;
  return Settings::DataFolder() / "account_keys.txt";
}

bool IsKey(std::string_view text) {
  return text.size() == 64 && text.find_first_not_of("0123456789abcdef") == std::string_view::npos;
}

std::string Find(const std::filesystem::path& file, std::string_view server, std::string_view user) {
  const std::string base = Base(server);
  for (Entry& e : Load(file))
    if (e.server == base && e.user == user) return std::move(e.key);
  return {};
}

Result<void> Keep(const std::filesystem::path& file, std::string_view server, std::string_view user,
                  std::string_view key) {
  // Checked before the disk is touched: Load would pass over such a line, and the key would be
  // lost.
  if (!IsKey(key)) return Error{"the server's key is not 64 hex digits", ErrorKind::kInvalid};
  std::error_code ec;
  std::filesystem::create_directories(file.has_parent_path() ? file.parent_path() : ".", ec);
  // Taken before Load and held until the return, so two programs keeping keys at once don't
  // overwrite each other's.
  FileLock lock(LockFile(file));
  const std::string base = Base(server);
  std::string text;
  for (const Entry& e : Load(file)) {
    // The old entry is left out and the new one added at the end. Lines that Load passed over are
    // not written back.
    if (e.server == base && e.user == user) continue;
    text += FormEncode(e.server) + '\t' + FormEncode(e.user) + '\t' + e.key + '\n';
  }
  text += FormEncode(base) + '\t' + FormEncode(user) + '\t' + std::string(key) + '\n';
  return WriteFileDurably(file, text);
}

HttpHeaders Header(std::string_view key) {
  if (key.empty()) return {};
  return {{std::string(protocol::kAccountKeyHeader), std::string(key)}};
}

HttpHeaders HeaderFor(const Settings& settings, std::string_view server, std::string_view user) {
  return Header(Find(File(settings), server, user));
}

}  // namespace ak::account_keys
