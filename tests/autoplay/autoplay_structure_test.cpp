// The built-in player plays by looking and pressing only: its sources may include the engine's
// core, input and interface layers and the names the scenes give their objects, and nothing
// of the game's own controllers.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

namespace ak {
namespace {

namespace fs = std::filesystem;

TEST(AutoplayStructure, IncludesOnlyTheEngineLayersAPlayerSees) {
  const char* root = std::getenv("AK_SOURCE_DIR");
  ASSERT_NE(root, nullptr);
  int files = 0;
  for (const auto& entry : fs::directory_iterator(fs::path(root) / "autoplay")) {
    const std::string ext = entry.path().extension().string();
    if (ext != ".cpp" && ext != ".h") continue;
    ++files;
    std::ifstream in(entry.path());
    for (std::string line; std::getline(in, line);) {
      if (!line.starts_with("#include \"")) continue;
      const std::string header = line.substr(10, line.find('"', 10) - 10);
      const bool allowed = header.starts_with("autoplay/") || header.starts_with("platform/core/") ||
                           header.starts_with("platform/input/") || header.starts_with("platform/ui/") ||
                           header == "app/object_names.h" || header == "app/scene_names.h";
      EXPECT_TRUE(allowed) << entry.path().filename() << " includes " << header;
    }
  }
  EXPECT_GE(files, 4);
}

}  // namespace
}  // namespace ak
