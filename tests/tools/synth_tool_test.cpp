/*
 * Runs the real synthesiser executable on recipes written to a temporary folder and judges it as a
 * build would: by exit code, printed text and the file left behind. Each test writes a recipe,
 * passes it to Run with an output path, and then reads the clip back or checks that it is gone.
 * The printed messages are compared whole, so extra output fails as well.
 */
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

#include "tools/synth/wav.h"

namespace synth {
namespace {

namespace fs = std::filesystem;

class SynthTool : public ::testing::Test {
 protected:
  // The process id in the name gives each test process a folder of its own.
  SynthTool() : dir(fs::temp_directory_path() / ("ak_synth_" + std::to_string(::getpid()))) {
    fs::create_directories(dir);
  }
  ~SynthTool() override { fs::remove_all(dir); }

  // Runs the synthesiser as the build does; its exit code and what it printed.
  std::pair<int, std::string> Run(const fs::path& recipe, const fs::path& out) {
    // The quotes let paths hold spaces, as "Blip tone.synth" does; a path with a single quote in
    // it would break the command. Error output is merged in so that messages can be checked.
    std::string command =
        std::string("'") + AK_SYNTH_EXE + "' '" + recipe.string() + "' '" + out.string() + "' 2>&1";
    FILE* pipe = ::popen(command.c_str(), "r");
    std::string output;
    char buf[256];
    while (pipe && std::fgets(buf, sizeof buf, pipe)) output += buf;
    // pclose gives a wait status, not an exit code. A tool ended by a signal, or a pipe that never
    // opened, comes back as -1.
    int status = pipe ? ::pclose(pipe) : -1;
    return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, output};
  }

  // The temporary stream closes at the end of its statement, so the text is on disk before the
  // tool reads it.
  fs::path Write(const std::string& name, const std::string& text) {
    std::ofstream(dir / name) << text;
    return dir / name;
  }

  fs::path dir;
};

TEST_F(SynthTool, WritesTheClip) {
  fs::path recipe = Write("Blip tone.synth", "clip effect\ninstrument a\nplay a at 0 for 0.1 note A5\n");
  // Nothing has created "out" yet, so the tool has to make the folder itself.
  auto [code, output] = Run(recipe, dir / "out/Blip tone.wav");
  EXPECT_EQ(code, 0) << output;
  auto wav = ReadWav(dir / "out/Blip tone.wav");
  ASSERT_TRUE(wav);
  EXPECT_EQ(wav->sampleRate, 44100);
  EXPECT_EQ(wav->channels, 1);
  EXPECT_EQ(wav->bitsPerSample, 16);
  EXPECT_NEAR(static_cast<double>(wav->samples.size()) / 44100, 0.15, 0.001);
}

TEST_F(SynthTool, ABadRecipeFailsTheBuildAndLeavesNoClip) {
  fs::path out = dir / "Bad.wav";
  std::ofstream(out) << "an old clip";  // a stale clip must not survive a broken recipe
  fs::path recipe = Write("Bad.synth", "clip effect\ninstrument a\n  wave buzz\nplay a at 0 for 0.1\n");
  auto [code, output] = Run(recipe, out);
  EXPECT_EQ(code, 1);
  EXPECT_EQ(output, recipe.string() + ":3: unknown wave 'buzz' (sine, square, saw, triangle, noise)\n");
  EXPECT_FALSE(fs::exists(out));
}

// A recipe can parse well and still be an error, as a gain of 0 leaves nothing to hear. A missing
// recipe has no line to point at, so its message carries the file name alone.
TEST_F(SynthTool, SilenceAndMissingRecipesAreErrors) {
  fs::path silent = Write("Silent.synth", "clip effect\ninstrument a\n  gain 0\nplay a at 0 for 0.1\n");
  auto [code, output] = Run(silent, dir / "Silent.wav");
  EXPECT_EQ(code, 1);
  EXPECT_EQ(output, silent.string() + ":1: the clip renders silence\n");

  auto [missingCode, missingOutput] = Run(dir / "None.synth", dir / "None.wav");
  EXPECT_EQ(missingCode, 1);
  EXPECT_EQ(missingOutput, (dir / "None.synth").string() + ": cannot read the recipe\n");
}

}  // namespace
}  // namespace synth
