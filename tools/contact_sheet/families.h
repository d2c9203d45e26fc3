#pragma once
// What a contact sheet shows: the art under assets/ grouped by family, the folder two
// levels down ("Objects/Player", "GameUI/Stage"). A family's sprites are its own SVG and
// PNG files; its figures are its rig files. Parts and controllers lie in subfolders and
// appear through their figures.
#include <filesystem>
#include <string>
#include <vector>

namespace ak::tools {

struct Family {
  std::string name;                  // "Objects/Player"
  std::vector<std::string> sprites;  // resource paths, sorted
  std::vector<std::string> rigs;     // resource paths, sorted
};

// Families in name order; a JSON file is a rig when it has a "bones" array.
// `only`, when not empty, keeps the sprites and rigs whose path contains it.
std::vector<Family> FindFamilies(const std::filesystem::path& assets, const std::string& only = {});

// "Objects/Player" -> "Objects_Player": the family's image file name without extension.
std::string SheetFileName(const std::string& family);

}  // namespace ak::tools
