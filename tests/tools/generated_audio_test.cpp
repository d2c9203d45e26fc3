// The clips the game plays, as the build made them from assets/Audio.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <ostream>
#include <set>
#include <string>
#include <string_view>

#include <unistd.h>

#include "platform/audio/audio_system.h"
#include "program/game_config.h"
#include "tests/support/test_engine.h"
#include "tools/synth/wav.h"

namespace ak {
namespace {

namespace fs = std::filesystem;

// The path has no extension, since the tests look it up as ".ogg" or ".wav". The music flag also
// picks the level window, the shortest length allowed and how the ends of the clip are judged.
struct GameClip {
  const char* path;
  bool music;
  double maxSeconds;  // music: 30 to 90 s; effects well under a second
};

// The tests below all walk this table. Each file name also becomes a test name, so two clips in
// different folders must not share one.
const GameClip kClips[] = {
    {"Audio/Click", false, 0.2},          {"Audio/throw", false, 0.5},
    {"Audio/footstep", false, 0.12},      {"Audio/EnemyAttack", false, 0.6},
    {"Audio/rock_hit", false, 0.6},       {"Audio/PowerUp", false, 0.95},
    {"Audio/HpUp", false, 0.95},          {"Audio/hit", false, 0.3},
    {"Audio/EnemyDeath", false, 0.8},     {"Audio/Skill", false, 0.95},
    {"Audio/BossWarning", false, 0.95},   {"Audio/StageClear", false, 0.95},
    {"Audio/Infinite Descent", true, 90}, {"Audio/Mission Plausible", true, 90},
    {"Audio/GameOver", true, 90},         {"Audio/Hearth Song", true, 90},
};

// GoogleTest finds this by argument lookup and prints the path for a failing parameter instead of
// the raw bytes of the struct.
void PrintTo(const GameClip& clip, std::ostream* os) {
  *os << clip.path;
}

// Level relative to full scale: 1.0 gives 0 dB and 0.1 gives -20 dB. A level of 0 gives minus
// infinity, so an all-zero clip fails the lower bounds below.
double Db(double level) {
  return 20 * std::log10(level);
}

class GeneratedClip : public ::testing::TestWithParam<GameClip> {};

TEST_P(GeneratedClip, SoundsWithinItsBounds) {
  const GameClip& clip = GetParam();
  const char* source = std::getenv("AK_SOURCE_DIR");
  ASSERT_TRUE(source) << "run through ctest, which sets AK_SOURCE_DIR";
  Resources resources;
  resources.SetRoot(fs::path(source) / "assets");
  resources.AddOverlay(AK_GENERATED_AUDIO);
  auto file = resources.Find(clip.path, {".ogg", ".wav"});
  ASSERT_TRUE(file) << clip.path << " was not generated";
  auto wav = synth::ReadWav(*file);
  ASSERT_TRUE(wav) << *file;
  EXPECT_EQ(wav->sampleRate, 44100);
  // This must stop the test, because the averages divide by the sample count and front() and
  // back() need at least one sample.
  ASSERT_FALSE(wav->samples.empty());
  const std::vector<float>& s = wav->samples;

  double seconds = static_cast<double>(s.size()) / wav->sampleRate;
  EXPECT_LE(seconds, clip.maxSeconds);
  EXPECT_GE(seconds, clip.music ? 30 : 0.02);

  double peak = 0, sum = 0, total = 0;
  for (float v : s) {
    peak = std::max(peak, std::abs(static_cast<double>(v)));
    sum += static_cast<double>(v) * v;
    total += v;
  }
  // A clip that sits off zero wastes headroom and thumps where it starts and stops.
  EXPECT_LT(std::abs(total / static_cast<double>(s.size())), 0.01) << "DC offset";
  // The floor of -40 dB is an RMS of 0.01.
  double rms = std::sqrt(sum / static_cast<double>(s.size()));
  EXPECT_GT(Db(rms), -40) << "too quiet";
  // Nothing at full scale; music stays well under the effects so they cut through it.
  EXPECT_LT(Db(peak), clip.music ? -9.0 : -0.9);
  // Together with the upper bound this leaves a narrow window for the peak: about 0.25 to 0.35 for
  // music and 0.71 to 0.90 for effects.
  EXPECT_GT(Db(peak), clip.music ? -12.0 : -3.0);

  if (clip.music) {
    // Looping jumps from the last sample to the first: a step above -40 dBFS would click.
    EXPECT_LT(std::abs(s.back() - s.front()), 0.01);
  } else {
    // An effect fades out rather than stopping on a click.
    EXPECT_LT(std::abs(s.back()), 0.01);
  }
}

// Test names may hold no spaces, so "Audio/Hearth Song" becomes "Hearth_Song".
INSTANTIATE_TEST_SUITE_P(Game, GeneratedClip, ::testing::ValuesIn(kClips), [](const auto& info) {
  std::string name = fs::path(info.param.path).filename().string();
  std::replace(name.begin(), name.end(), ' ', '_');
  return name;
});

// Reads straight from the generated folder and compares whole sample vectors, so only an exact
// copy of an earlier clip fails.
TEST(GeneratedClips, AreDistinct) {
  std::vector<std::vector<float>> seen;
  for (const GameClip& clip : kClips) {
    auto wav = synth::ReadWav(fs::path(AK_GENERATED_AUDIO) / (std::string(clip.path) + ".wav"));
    ASSERT_TRUE(wav) << clip.path;
    EXPECT_EQ(std::count(seen.begin(), seen.end(), wav->samples), 0) << clip.path << " repeats another clip";
    seen.push_back(wav->samples);
  }
}

// The build names the recipes one by one: one added to assets/Audio but not to its list would
// ship no clip.
TEST(GeneratedClips, TheBuildListsEveryRecipe) {
  const char* source = std::getenv("AK_SOURCE_DIR");
  ASSERT_NE(source, nullptr);
  std::set<std::string> inFolder;
  for (const auto& entry : fs::directory_iterator(fs::path(source) / "assets" / "Audio")) {
    if (entry.path().extension() == ".synth") inFolder.insert(entry.path().stem().string());
  }
  std::set<std::string> listed;
  std::string_view names = AK_SYNTH_RECIPES;
  for (size_t at = 0; at <= names.size();) {
    const size_t bar = std::min(names.find('|', at), names.size());
    listed.emplace(names.substr(at, bar - at));
    at = bar + 1;
  }
  EXPECT_EQ(listed, inFolder) << "tools/synth/CMakeLists.txt lists the recipes of assets/Audio";
  EXPECT_GE(listed.size(), std::size(kClips));
}

// The game's own set-up finds the clips and the sound device decodes them.
class GameFindsClips : public test::TestEngine {
 protected:
  // The process id keeps test processes that run side by side out of each other's folder. Both
  // variables have to be set before a test calls ConfigureEngine or adds the AudioSystem; the
  // dummy driver lets that work without a sound card.
  GameFindsClips() : config(fs::temp_directory_path() / ("ak_clips_" + std::to_string(::getpid()))) {
    setenv("SDL_AUDIODRIVER", "dummy", 1);
    setenv("XDG_CONFIG_HOME", config.c_str(), 1);
  }
  // A test that never created the folder is fine here, as remove_all accepts a missing path.
  ~GameFindsClips() override { fs::remove_all(config); }

  fs::path config;
};

TEST_F(GameFindsClips, ThroughTheEngineSetUp) {
  char* noEnvironment[] = {nullptr};
  ASSERT_TRUE(ConfigureEngine(engine, CommandLine{}, noEnvironment));
  auto& audio = engine.AddSystem<AudioSystem>(engine, true);
  for (const GameClip& clip : kClips) {
    auto file = engine.resources().Find(clip.path, {".ogg", ".wav"});
    ASSERT_TRUE(file) << clip.path;
    // Proves that the clip came from the build's output and not from a file of the same name
    // elsewhere.
    EXPECT_EQ(file->parent_path(), fs::path(AK_GENERATED_AUDIO) / "Audio");
    EXPECT_TRUE(audio.Preload(clip.path, clip.music)) << clip.path;
  }
  EXPECT_TRUE(Errors().empty());
}

TEST_F(GameFindsClips, DataFolderStillWins) {
  fs::path data = config / "data";
  fs::create_directories(data / "Audio");
  // The text is no real sound, which is enough because this test only looks the file up and never
  // decodes it.
  std::ofstream(data / "Audio/Click.wav") << "a modder's click";
  CommandLine options;
  options.dataDir = data.string();
  char* noEnvironment[] = {nullptr};
  ASSERT_TRUE(ConfigureEngine(engine, options, noEnvironment));
  EXPECT_EQ(engine.resources().Find("Audio/Click", {".ogg", ".wav"}), data / "Audio/Click.wav");
}

}  // namespace
}  // namespace ak
