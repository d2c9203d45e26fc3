// ak-synth RECIPE OUTPUT.wav: renders one sound recipe into a WAV file. A bad recipe is one
// "file:line: problem" line and exit code 1, and no output file is left behind, so the build
// stops rather than ship a broken or stale clip.
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>

#include "tools/synth/dsp.h"
#include "tools/synth/recipe.h"
#include "tools/synth/render.h"
#include "tools/synth/wav.h"

int main(int argc, char** argv) {
  if (argc != 3) {
    std::cerr << "usage: ak-synth RECIPE OUTPUT.wav\n";
    return 2;
  }
  const std::string recipeFile = argv[1];
  const std::filesystem::path output = argv[2];
  auto fail = [&](const std::string& message) {
    std::error_code ec;
    std::filesystem::remove(output, ec);
    std::cerr << message << '\n';
    return 1;
  };

  std::ifstream in(recipeFile, std::ios::binary);
  if (!in) return fail(recipeFile + ": cannot read the recipe");
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (in.bad()) return fail(recipeFile + ": cannot read the recipe");

  auto parsed = synth::ParseRecipe(text, recipeFile);
  if (!parsed) return fail(parsed.error().message);
  const synth::Recipe& recipe = *parsed;

  std::vector<float> samples = synth::Render(recipe);
  bool sounds = false;
  for (float s : samples) sounds = sounds || s != 0;
  if (!sounds) return fail(recipeFile + ":" + std::to_string(recipe.clipLine) + ": the clip renders silence");

  if (auto written = synth::WriteWav(output, samples, synth::kSampleRate); !written)
    return fail(written.error().message);
  return 0;
}
