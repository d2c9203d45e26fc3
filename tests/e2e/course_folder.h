#pragma once
// A fresh folder for one game process of the end-to-end tests: the course's tables in Data/
// (under them even the built-in player's run is sure to end, and soon; the weapons are the
// shipped ones) and home/ for what the game keeps between runs.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <cstdlib>
#include <filesystem>
#include <string>

namespace ak::test {

inline ::testing::AssertionResult MakeCourseFolder(const char* prefix, std::filesystem::path& dir) {
  namespace fs = std::filesystem;
  std::string pattern = (fs::temp_directory_path() / (std::string(prefix) + "-XXXXXX")).string();
  if (::mkdtemp(pattern.data()) == nullptr)
    return ::testing::AssertionFailure() << "cannot make a temp folder";
  dir = pattern;
  const char* source = std::getenv("AK_SOURCE_DIR");
  if (source == nullptr) return ::testing::AssertionFailure() << "AK_SOURCE_DIR names the source tree";
  const fs::path sourceDir = source;
  fs::create_directories(dir / "Data");
  for (const char* table : {"Stage.json", "Enemy.json", "Char.json"}) {
    fs::copy_file(sourceDir / "tests" / "e2e" / "Data" / table, dir / "Data" / table);
  }
  fs::copy_file(sourceDir / "assets" / "Data" / "Weapon.json", dir / "Data" / "Weapon.json");
  fs::create_directories(dir / "home");
  return ::testing::AssertionSuccess();
}

}  // namespace ak::test
