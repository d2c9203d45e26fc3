/*
 * Walks two folder levels below the assets and sorts what it finds into families of sprites and
 * rigs. The families are gathered in a map keyed by name, which gives the result its order.
 */
#include "tools/contact_sheet/families.h"

#include <algorithm>
#include <fstream>
#include <map>
#include <nlohmann/json.hpp>
#include <sstream>

namespace ak::tools {

namespace {

namespace fs = std::filesystem;

// With exceptions turned off, broken JSON parses to a discarded value that is no object, so an
// unreadable or malformed file is simply not a rig.
bool IsRig(const fs::path& file) {
  std::ifstream in(file);
  std::stringstream text;
  text << in.rdbuf();
  nlohmann::json json = nlohmann::json::parse(text.str(), nullptr, false);
  return json.is_object() && json.contains("bones") && json["bones"].is_array();
}

}  // namespace

std::vector<Family> FindFamilies(const fs::path& assets, const std::string& only) {
  std::map<std::string, Family> families;
  for (const char* top : {"Objects", "GameUI"}) {
    std::error_code ec;
    // The error code makes a missing top folder an empty range instead of an exception.
    for (const fs::directory_entry& dir : fs::directory_iterator(assets / top, ec)) {
      if (!dir.is_directory()) continue;
      const std::string name = std::string(top) + "/" + dir.path().filename().string();
      Family& family = families[name];
      family.name = name;
      for (const fs::directory_entry& file : fs::directory_iterator(dir.path(), ec)) {
        if (!file.is_regular_file()) continue;
        const std::string ext = file.path().extension().string();
        const std::string path = name + "/" + file.path().stem().string();
        // The path includes the family name, so "Player" keeps everything in Objects/Player.
        if (!only.empty() && path.find(only) == std::string::npos) continue;
        if (ext == ".svg" || ext == ".png") family.sprites.push_back(path);
        if (ext == ".json" && IsRig(file.path())) family.rigs.push_back(path);
      }
      // Directory iteration has no defined order; sorting keeps the sheet's layout stable between
      // runs.
      std::sort(family.sprites.begin(), family.sprites.end());
      std::sort(family.rigs.begin(), family.rigs.end());
    }
  }
  std::vector<Family> out;
  for (auto& [name, family] : families) {
    // Drops folders without art and those the filter emptied.
    if (!family.sprites.empty() || !family.rigs.empty()) out.push_back(std::move(family));
  }
  return out;
}

std::string SheetFileName(const std::string& family) {
  std::string out = family;
  std::replace(out.begin(), out.end(), '/', '_');
  return out;
}

}  // namespace ak::tools
