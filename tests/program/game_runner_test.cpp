// The program as a player or a tool starts it.
#include "program/game_runner.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>

#include "tests/support/run_game.h"

namespace ak {
namespace {

namespace fs = std::filesystem;

using test::RunWith;

// Only builds a path and creates nothing. The process id separates test programs running at the
// same time, and the name separates the tests within one.
fs::path TempFile(const std::string& name) {
  return fs::temp_directory_path() / ("ak-runner-" + std::to_string(::getpid()) + "-" + name);
}

// The order of the messages is part of what is tested, so the whole list is compared and not
// searched for single lines.
TEST(GameRunner, AHeadlessRunLoadsTheFourTablesInTheTitlesOrderIntoTheLogFile) {
  fs::path log = TempFile("tables.log");
  ASSERT_EQ(RunWith({"--headless", "--frames", "10", "--log-file", log.string()}), 0);
  std::ifstream in(log);
  std::vector<std::string> messages;
  // Keeps what follows the last tab, which is the message without the columns before it. In a line
  // with no tab rfind gives npos, and npos + 1 wraps to 0, so the whole line is kept.
  for (std::string line; std::getline(in, line);) messages.push_back(line.substr(line.rfind('\t') + 1));
  fs::remove(log);
  // The title goes on to set the games service up; nothing is pressed, so nothing more.
  ASSERT_EQ(messages.size(), 9u);
  // The last message is checked and taken off first, which leaves the eight lines of the tables
  // for the comparison below. The size assertion above makes back and pop_back valid.
  EXPECT_EQ(messages.back(), "Games service: desktop stand-in active");
  messages.pop_back();
  EXPECT_EQ(messages, (std::vector<std::string>{
                          "Get Stage Data from Tavrel server...", "Stage Data: StageData[]",
                          "Get Enemy Data from Tavrel server...", "Enemy Data: EnemyData[]",
                          "Get Character Data from Tavrel server...", "Character Data: CharacterData[]",
                          "Get Weapon Data from Tavrel server...", "Weapon Data: WeaponData[]"}));
}

TEST(GameRunner, BrokenTablesAreReportedAndTheRunStillEndsCleanly) {
  fs::path data = TempFile("data");
  fs::create_directories(data / "Data");
  // Well-formed JSON with a number where the table wants a string, so the fault is found in the
  // row and not by the JSON parser.
  std::ofstream(data / "Data" / "Enemy.json") << "[ { \"eName\": 3 } ]";
  fs::path log = TempFile("broken.log");
  // The exit code stays 0: broken tables are told through the log, not through the program's
  // result.
  EXPECT_EQ(RunWith({"--headless", "--frames", "3", "--data", data.string(), "--log-file", log.string()}), 0);
  std::ifstream in(log);
  std::stringstream text;
  text << in.rdbuf();
  fs::remove_all(data);
  fs::remove(log);
  // Two errors are expected: this one says where the table is wrong, and the next one says what
  // follows for the player.
  EXPECT_NE(text.str().find("E\tTable \"Data/Enemy\": row 0: key \"eName\" is a number, expected a string"),
            std::string::npos)
      << text.str();
  EXPECT_NE(
      text.str().find("E\tThe game data is broken, no stage can start: table \"Data/Enemy\" did not load"),
      std::string::npos);
}

TEST(GameRunner, AStageOnBrokenTablesShowsTheProblemInsteadOfStarting) {
  fs::path data = TempFile("stage-data");
  fs::create_directories(data / "Data");
  // An empty array is a valid table file, unlike the wrongly typed row in the test before. The
  // refusal therefore has to come from the count of rows when the stage is asked for.
  std::ofstream(data / "Data" / "Enemy.json") << "[]";
  fs::path log = TempFile("stage.log");
  EXPECT_EQ(RunWith({"--headless", "--frames", "30", "--scene", "Stage", "--data", data.string(),
                     "--log-file", log.string()}),
            0);
  std::ifstream in(log);
  std::stringstream text;
  text << in.rdbuf();
  fs::remove_all(data);
  fs::remove(log);
  EXPECT_NE(
      text.str().find("E\tThe game data is broken, the stage cannot run: table \"Data/Enemy\" has 0 rows"),
      std::string::npos)
      << text.str();
  // The error alone would not show that the stage held back, so its start message must be absent
  // as well.
  EXPECT_EQ(text.str().find("Game Init"), std::string::npos);
}

TEST(GameRunner, AHeadlessRunDrawsTheFramesItTakesScreenshotsOf) {
  fs::path shots = TempFile("shots");
  fs::create_directories(shots);
  // The first frame is at time 0, so at sixty frames a second 0.5 s falls on frame 31 and 1 s on
  // frame 61. With 60 frames the third picture would not be taken.
  EXPECT_EQ(RunWith({"--headless", "--frames", "61", "--scene", "Sandbox", "--screenshot-every", "0.5",
                     "--screenshot-dir", shots.string()}),
            0);
  std::vector<fs::path> files;
  for (const auto& f : fs::directory_iterator(shots)) files.push_back(f.path());
  // A directory is listed in no set order. The frame numbers are padded with zeros, so sorting by
  // name sorts by time and files[1] is the picture at 0.5 s.
  std::sort(files.begin(), files.end());
  ASSERT_EQ(files.size(), 3u) << "at 0, 0.5 and 1 s";
  EXPECT_EQ(files[1].filename(), "frame_000031.png");
  // A drawn frame of the sandbox is a picture, not an empty surface.
  EXPECT_GT(fs::file_size(files[1]), 20000u);
  fs::remove_all(shots);
}

TEST(GameRunner, TheSceneDumpIsWrittenAtTheEndAndBesideEachScreenshot) {
  fs::path shots = TempFile("dump-shots");
  fs::create_directories(shots);
  fs::path end = TempFile("dump.json");
  // Thirty-one frames are just enough for two screenshots, at frames 1 and 31. No scene is named,
  // so the program starts in Title.
  ASSERT_EQ(RunWith({"--headless", "--frames", "31", "--screenshot-every", "0.5", "--screenshot-dir",
                     shots.string(), "--dump-scene", end.string()}),
            0);
  auto read = [](const fs::path& file) {
    std::ifstream in(file);
    // With exceptions turned off, a file that is not JSON gives a discarded value, which the
    // callers test for before they read any key.
    return nlohmann::json::parse(in, nullptr, false);
  };
  nlohmann::json dump = read(end);
  ASSERT_FALSE(dump.is_discarded());
  EXPECT_EQ(dump["scene"], "Title");
  // Looks an object up by its full path from the root and gives null if there is none, which is
  // why the login button is checked for null before its fields.
  auto find = [&](const std::string& path) {
    for (const auto& o : dump["objects"]) {
      if (o["path"] == path) return o;
    }
    return nlohmann::json();
  };
  nlohmann::json login = find("Canvas/LoginButton");
  ASSERT_FALSE(login.is_null());
  EXPECT_EQ(login["active"], true);
  // The list is x, y, width and height, so the centre is 700 + 520 / 2 = 960 and 625 + 150 / 2 =
  // 700.
  EXPECT_EQ(login["rect"], (std::vector<double>{700, 625, 520, 150})) << "centred at 960, 700";
  EXPECT_EQ(login["components"], (std::vector<std::string>{"Rect", "Image", "Button"}));
  EXPECT_EQ(find("Main Camera")["rect"], nullptr) << "a world object has no rectangle on screen";
  EXPECT_EQ(find("SettingsCanvas/SettingsPopup")["active"], false) << "closed until asked for";
  EXPECT_EQ(find("SettingsCanvas/SettingsPopup/SettingsPopupPanel/MusicSlider")["active"], false);
  // Each picture and its dump share a name and differ only in the extension.
  for (const char* beside : {"frame_000001.json", "frame_000031.json"}) {
    nlohmann::json shot = read(shots / beside);
    ASSERT_FALSE(shot.is_discarded()) << beside;
    EXPECT_EQ(shot["scene"], "Title") << beside;
    EXPECT_TRUE(fs::exists(fs::path(shots / beside).replace_extension(".png"))) << beside;
  }
  fs::remove_all(shots);
  fs::remove(end);
  // A file where the dump's folder would be: no folder can be made there.
  std::ofstream(shots.string() + ".file") << "in the way\n";
  // Exit code 1 stands for a run that started and could not deliver its dump; refused options give
  // 2.
  EXPECT_EQ(RunWith({"--headless", "--frames", "1", "--dump-scene", (shots.string() + ".file/such.json")}), 1)
      << "a dump that cannot be written fails the run";
  fs::remove(shots.string() + ".file");
}

TEST(GameRunner, AnUnknownSceneOrOptionExitsWithTwo) {
  EXPECT_EQ(RunWith({"--headless", "--frames", "1", "--scene", "Nowhere"}), 2);
  EXPECT_EQ(RunWith({"--no-such-option"}), 2);
  // Asking for help is no error, so it exits with 0.
  EXPECT_EQ(RunWith({"--help"}), 0);
}

}  // namespace
}  // namespace ak
