#pragma once
// Resources by path: "Data/Enemy" names Data/Enemy.json under the resource root. Folders
// laid over the root (--data DIR) win: a file there replaces the shipped one.
#include <filesystem>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/core/result.h"

namespace ak {

class Resources {
 public:
  void SetRoot(std::filesystem::path root) { root_ = std::move(root); }
  const std::filesystem::path& Root() const { return root_; }
  // The last folder laid over wins.
  void AddOverlay(std::filesystem::path dir) { overlays_.push_back(std::move(dir)); }

  // The file for `path` with the first extension found, overlays first.
  std::optional<std::filesystem::path> Find(std::string_view path,
                                            std::initializer_list<std::string_view> extensions) const;
  // A text resource (.json), of at most kMaxTextBytes.
  Result<std::string> LoadText(std::string_view path) const;
  static constexpr size_t kMaxTextBytes = 16u << 20;

  // Paths come from tables and the network too: only plain relative names are allowed.
  static bool IsSafePath(std::string_view path);

 private:
  std::filesystem::path root_;
  std::vector<std::filesystem::path> overlays_;
};

}  // namespace ak
