#pragma once
// A fresh folder for one game process of the end-to-end tests: the course's tables in Data/
// (under them even the built-in player's run is sure to end, and soon; the weapons are the
// shipped ones) and home/ for what the game keeps between runs.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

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

// Nothing of the user's: a program started with this keeps its settings, files and caches in
// dir/home, and takes no AGEKEEPER_ variable of the caller; the sanitizers' options go along.
inline std::vector<std::string> CourseEnvironment(const std::filesystem::path& dir) {
  const std::filesystem::path home = dir / "home";
  std::vector<std::string> env{"HOME=" + home.string(),
                               "XDG_CONFIG_HOME=" + (home / "config").string(),
                               "XDG_DATA_HOME=" + (home / "data").string(),
                               "XDG_STATE_HOME=" + (home / "state").string(),
                               "XDG_CACHE_HOME=" + (home / "cache").string(),
                               "TMPDIR=" + home.string()};
  for (const char* name : {"ASAN_OPTIONS", "UBSAN_OPTIONS", "LSAN_OPTIONS"}) {
    if (const char* value = std::getenv(name)) env.push_back(std::string(name) + "=" + value);
  }
  return env;
}

// Polls `done` every 10 ms for at most `limit`; its last answer.
template <class Pred>
bool WaitUntil(Pred done, std::chrono::seconds limit) {
  const auto end = std::chrono::steady_clock::now() + limit;
  while (!done() && std::chrono::steady_clock::now() < end)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  return done();
}

}  // namespace ak::test
