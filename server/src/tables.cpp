/*
 * Reads the JSON files of game data whole into memory, each stored under the request value that
 * asks for it. Loading is all or nothing: the first file that cannot be opened, or does not parse
 * to an array, ends it with an error. The folder is looked for beside the running executable
 * before the built-in default is used.
 */
#include "tables.hpp"

#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>

#include "protocol/protocol.h"

namespace ak::server {

Result<Tables> load_tables(const std::string& dir) {
  static constexpr std::pair<std::string_view, const char*> kFiles[] = {
      {protocol::request::kEnemyData, "Enemy.json"},
      {protocol::request::kCharData, "Char.json"},
      {protocol::request::kWeaponData, "Weapon.json"},
      {protocol::request::kStageData, "Stage.json"}};
  Tables tables;
  for (auto [request, file] : kFiles) {
    auto path = std::filesystem::path(dir) / file;
    std::ifstream in(path, std::ios::binary);
    if (!in) return Error{"cannot read table " + path.string(), ErrorKind::kNotFound};
    std::stringstream text;
    text << in.rdbuf();
    // The false turns parse exceptions off, so bad JSON comes back as a discarded value. The
    // parsed value serves only for this test.
    auto parsed = nlohmann::json::parse(text.str(), nullptr, false);
    if (parsed.is_discarded() || !parsed.is_array())
      return Error{"table " + path.string() + " is not a JSON array", ErrorKind::kDamaged};
    tables.by_request.emplace(request, text.str());
  }
  return tables;
}

std::string default_tables_dir(const char* argv0) {
  // An installed server keeps the tables in <prefix>/share/agekeeper/Data beside bin/.
  std::error_code ec;
  auto exe = std::filesystem::canonical("/proc/self/exe", ec);
  if (ec && argv0) exe = std::filesystem::absolute(argv0, ec);
  // A successful absolute() clears ec, so this also holds after canonical() failed; if argv0 was
  // null too, ec stays set.
  if (!ec) {
    auto installed = exe.parent_path().parent_path() / "share" / "agekeeper" / "Data";
    if (std::filesystem::is_directory(installed, ec)) return installed.string();
  }
  return AK_SERVER_DEFAULT_TABLES;
}

}  // namespace ak::server
