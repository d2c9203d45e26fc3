/*
 * Builds a small assets tree and checks how its files are grouped by folder into families of
 * sprites and rigs, and how a family's name becomes a file name.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <random>

#include "tools/contact_sheet/families.h"

namespace ak::tools {
namespace {

namespace fs = std::filesystem;

TEST(SheetFamilies, SpritesAndRigsByFolderWithPartsLeftToTheirFigures) {
  const fs::path root = fs::temp_directory_path() / ("ak_sheet_" + std::to_string(std::random_device{}()));
  auto write = [&](const std::string& rel, const std::string& text) {
    fs::create_directories((root / rel).parent_path());
    std::ofstream(root / rel) << text;
  };
  write("Objects/Enemy/Raider.json", "{\"bones\": [{\"name\": \"root\"}]}");
  write("Objects/Enemy/Raider/Arm.svg", "<svg/>");
  write("Objects/Enemy/Raider/Controller.json", "{\"states\": []}");
  // Has no bones, so it must not be listed as a rig; Curtain.json below counts as one even with an
  // empty list.
  write("Objects/Enemy/Note.json", "{\"duration\": 1}");
  write("Objects/Effect/Hit.svg", "<svg/>");
  write("GameUI/Stage/Curtain.json", "{\"bones\": []}");
  write("GameUI/Stage/Icon_Age_00.svg", "<svg/>");
  write("GameUI/Empty/readme.txt", "");

  const std::vector<Family> all = FindFamilies(root);
  // Removed before the assertions, so a failing ASSERT cannot leave the folder behind.
  fs::remove_all(root);
  // GameUI/Empty holds only a text file and forms no family.
  ASSERT_EQ(all.size(), 3u);
  EXPECT_EQ(all[0].name, "GameUI/Stage");
  EXPECT_EQ(all[0].rigs, std::vector<std::string>{"GameUI/Stage/Curtain"});
  EXPECT_EQ(all[0].sprites, std::vector<std::string>{"GameUI/Stage/Icon_Age_00"});
  EXPECT_EQ(all[1].name, "Objects/Effect");
  EXPECT_EQ(all[2].rigs, std::vector<std::string>{"Objects/Enemy/Raider"});
  EXPECT_TRUE(all[2].sprites.empty());
  EXPECT_EQ(SheetFileName("Objects/Enemy"), "Objects_Enemy");
}

}  // namespace
}  // namespace ak::tools
