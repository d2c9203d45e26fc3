#pragma once
// The asset check: every SVG part and every rig, clip and controller under assets/ read
// strictly, the animation events limited to those the game answers, and every resource
// path that the tables and the game imply present.
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "tools/asset_check/finding.h"

namespace ak::tools {

// The operations the figures' components receive, with the arguments they act on.
struct HandledEvent {
  std::string_view name;
  int minArgument = 0, maxArgument = 0;
};
inline constexpr HandledEvent kHandledEvents[] = {
    {"PlayEffectSound", 0, 2}, {"StartAttack", 0, 0}, {"StopAttack", 0, 0}};

// One file by its resource path ("Objects/Enemy/Raider") and extension, read from `assets`
// (where its parts and clips are looked up). Findings name the file as `shown`.
std::vector<Finding> CheckFile(const std::filesystem::path& assets, const std::filesystem::path& file,
                               const std::string& shown);

// Every file under Objects/ and GameUI/, then the game's paths. Files are named as
// `assets` joined with their path inside it.
std::vector<Finding> CheckAssets(const std::filesystem::path& assets);

// Only the paths the tables in Data/ and the game ask for.
std::vector<Finding> CheckGamePaths(const std::filesystem::path& assets);

}  // namespace ak::tools
