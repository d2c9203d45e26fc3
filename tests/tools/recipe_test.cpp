/*
 * Checks the recipe language and the renderer in memory, without files or the command line tool.
 * Recipe text goes through ParseRecipe, which gives either a Recipe with timed notes or an error
 * naming file and line; Render then turns the Recipe into samples. The parser tests compare note
 * times, pitches and error messages, while the render tests measure length, peak and loudness.
 * Expected times follow from the tempo and steps in the text, so changing the shared music header
 * shifts the numbers in the tests that build on it.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "tools/synth/dsp.h"
#include "tools/synth/recipe.h"
#include "tools/synth/render.h"

namespace synth {
namespace {

// For text that should be valid. An error is recorded as a test failure but does not stop the
// caller, which goes on with an empty Recipe, so callers have to check sizes before they index
// notes.
Recipe Parse(const std::string& text) {
  auto parsed = ParseRecipe(text, "ok.synth");
  if (!parsed) ADD_FAILURE() << parsed.error().message;
  return parsed ? *parsed : Recipe{};
}

// Ends inside the bass instrument, so a test can append more indented instrument keys before its
// first pattern. A step lasts 60 / 120 / 2 = 0.25 s.
const std::string kMusicHead =
    "clip music\n"
    "tempo 120\n"
    "steps 2\n"
    "instrument bass\n"
    "  note A2\n";

// Lines count from 1, and the problem is only a part of the expected message, so the rest of the
// wording can change freely.
struct BadRecipe {
  const char* text;
  int line;
  const char* problem;
};

class BadRecipeTest : public ::testing::TestWithParam<BadRecipe> {};

// Everything up to the first space must be exactly "file:line:", which works because the file name
// used here has no space in it.
TEST_P(BadRecipeTest, IsRejectedWithFileAndLine) {
  auto parsed = ParseRecipe(GetParam().text, "Audio/bad.synth");
  ASSERT_FALSE(parsed) << GetParam().text;
  const std::string& message = parsed.error().message;
  EXPECT_EQ(message.substr(0, message.find(' ')), "Audio/bad.synth:" + std::to_string(GetParam().line) + ":")
      << message;
  EXPECT_NE(message.find(GetParam().problem), std::string::npos) << message;
}

// Blank lines and comments count towards the line number, as the 'sqare' row shows. What a recipe
// lacks as a whole, such as a 'play' or a 'track', is reported on its last line, but a pattern
// without rows is reported on its own line, 4, and not where the next one starts. In the row about
// 600 s, a step at tempo 30 takes 2 s, so two steps repeated 256 times make 1024 s.
INSTANTIATE_TEST_SUITE_P(
    Table, BadRecipeTest,
    ::testing::Values(
        BadRecipe{"", 1, "starts with 'clip effect' or 'clip music'"},
        BadRecipe{"instrument a\n", 1, "starts with 'clip effect'"},
        BadRecipe{"clip noise\n", 1, "clip is 'effect' or 'music'"},
        BadRecipe{"clip effect\npeak 0\n", 2, "out of range"},
        BadRecipe{"clip effect\ndrive 30\n", 2, "drive (dB) 30 is out of range"},
        BadRecipe{"clip effect\n\n# a comment\ninstrument a\n  wave sqare\n", 5, "unknown wave 'sqare'"},
        BadRecipe{"clip effect\ninstrument a\n  envelope 0.1 0.1 0.5\n", 3,
                  "attack, decay, sustain and release"},
        BadRecipe{"clip effect\ninstrument a\n  gain loud\n", 3, "'loud' is not a number"},
        BadRecipe{"clip effect\ninstrument a\n  duty 1.5\n", 3, "out of range"},
        BadRecipe{"clip effect\ninstrument a\n  lowpass 100 200\n", 3, "an end value and seconds"},
        BadRecipe{"clip effect\ninstrument a\n  chorus 3\n", 3, "unknown instrument key 'chorus'"},
        BadRecipe{"clip effect\ninstrument a\ninstrument a\n", 3, "defined twice"},
        BadRecipe{"clip effect\ninstrument a\ntempo 100\n", 3, "belongs before the first instrument"},
        BadRecipe{"clip effect\ninstrument a\nplay b at 0 for 1\n", 3, "unknown instrument 'b'"},
        BadRecipe{"clip effect\ninstrument a\nplay a at 0\n", 3, "needs 'at SECONDS' and 'for SECONDS'"},
        BadRecipe{"clip effect\ninstrument a\nplay a at 0 for 1 note H4\n", 3, "unknown note 'H4'"},
        BadRecipe{"clip effect\ninstrument a\n", 2, "at least one 'play'"},
        BadRecipe{"clip effect\ninstrument a\npattern p\n", 3, "belong in a music clip"},
        BadRecipe{"clip music\ninstrument bass\npattern p\n  bass A2 .\ntrack p\n", 5, "needs a 'tempo'"},
        BadRecipe{"clip music\ntempo 120\ninstrument bass\npattern p\n  bass - A2\n", 5,
                  "tie '-' with no note"},
        BadRecipe{"clip music\ntempo 120\ninstrument bass\npattern p\n  bass A2 .\n  bass A2 . .\n", 6,
                  "the row has 3 steps, the pattern's first row has 2"},
        BadRecipe{"clip music\ntempo 120\ninstrument bass\npattern p\n  drum x .\n", 5,
                  "unknown instrument 'drum'"},
        BadRecipe{"clip music\ntempo 120\ninstrument bass\npattern p\npattern q\n", 4,
                  "the pattern has no rows"},
        BadRecipe{"clip music\ntempo 120\ninstrument bass\npattern p\n  bass A2+Q2 .\n", 5,
                  "unknown note 'Q2'"},
        BadRecipe{"clip music\ntempo 120\ninstrument bass\npattern p\n  bass A2 .\ntrack p q\n", 6,
                  "unknown pattern 'q'"},
        BadRecipe{"clip music\ntempo 120\ninstrument bass\npattern p\n  bass A2 .\ntrack p*0\n", 6,
                  "out of range"},
        BadRecipe{"clip music\ntempo 120\ninstrument bass\npattern p\n  bass A2 .\ntrack p\ntrack p p\n", 7,
                  "the track has 4 steps, the first track has 2"},
        BadRecipe{"clip music\ntempo 120\ninstrument bass\npattern p\n  bass A2 .\n", 5,
                  "at least one 'track'"},
        BadRecipe{"clip music\ntempo 30\nsteps 1\ninstrument bass\npattern p\n  bass x .\ntrack p*256\n", 7,
                  "the track lasts 1024 s, more than 600"},
        BadRecipe{"clip music\nlength 40\ntempo 120\ninstrument bass\npattern p\n  bass x .\ntrack p\n", 2,
                  "length comes from its tracks"},
        BadRecipe{"clip music\ntempo 120\ninstrument bass\nplay bass at 0 for 1\n", 4,
                  "belongs in an effect clip"}));

TEST(Recipe, PatternsBecomeNotesOnTheirSteps) {
  // 120 beats a minute, two steps a beat: a step is 0.25 s.
  Recipe r = Parse(kMusicHead +
                   "pattern p\n"
                   "  bass A2 - . C3+E3 # a comment after the steps\n"
                   "pattern q\n"
                   "  bass x . . .\n"
                   "track p*2 q\n");
  // Each pattern has four steps and so lasts 1 s; p twice and q once make 3 s. Each p gives three
  // notes, A2 and the two of the chord, and q gives one: 2 * 3 + 1 = 7.
  EXPECT_TRUE(r.music);
  EXPECT_DOUBLE_EQ(r.length, 3.0);
  ASSERT_EQ(r.notes.size(), 7u);
  // A tie holds the note; a chord starts all its notes together.
  EXPECT_DOUBLE_EQ(r.notes[0].start, 0);
  // The A2 step and the tie after it: 2 * 0.25 s.
  EXPECT_DOUBLE_EQ(r.notes[0].gate, 0.5);
  EXPECT_NEAR(r.notes[0].hz, 110, 1e-9);
  // The chord stands on the fourth step, 3 * 0.25 s in; its second note, E3, follows in the list
  // with the same start.
  EXPECT_DOUBLE_EQ(r.notes[1].start, 0.75);
  EXPECT_DOUBLE_EQ(r.notes[2].start, 0.75);
  EXPECT_NEAR(r.notes[2].hz, 164.81, 0.01);
  EXPECT_DOUBLE_EQ(r.notes[3].start, 1.0);  // the repeat
  EXPECT_DOUBLE_EQ(r.notes[6].start, 2.0);  // 'x' plays the instrument's own note
  EXPECT_NEAR(r.notes[6].hz, 110, 1e-9);
}

TEST(Recipe, NoteNames) {
  EXPECT_DOUBLE_EQ(NoteHz("A4"), 440);
  EXPECT_NEAR(NoteHz("C4"), 261.63, 0.01);
  EXPECT_NEAR(NoteHz("C#4"), NoteHz("Db4"), 1e-9);
  EXPECT_NEAR(NoteHz("B3") * 2, NoteHz("B4"), 1e-9);
  // Zero is the answer for text that is no note: an unknown letter, a missing octave or one digit
  // too many.
  EXPECT_EQ(NoteHz("H4"), 0);
  EXPECT_EQ(NoteHz("A"), 0);
  EXPECT_EQ(NoteHz("A44"), 0);
}

// The largest distance from zero on either side, or 0 for an empty clip.
double Peak(const std::vector<float>& s) {
  double p = 0;
  for (float v : s) p = std::max(p, std::abs(static_cast<double>(v)));
  return p;
}

TEST(Render, AnEffectLastsUntilItsReleaseAndPeaksAtItsLevel) {
  Recipe r = Parse(
      "clip effect\npeak -6\n"
      "instrument a\n  wave saw\n  envelope 0.01 0.05 0.5 0.1\n"
      "play a at 0.1 for 0.2 note A4\n");
  std::vector<float> s = Render(r);
  // The note starts at 0.1 s, is held for 0.2 s and releases for 0.1 s, which makes 0.4 s.
  EXPECT_EQ(s.size(), static_cast<size_t>(0.4 * kSampleRate));
  // A peak of -6 dB is an amplitude of about 0.501.
  EXPECT_NEAR(Peak(s), std::pow(10.0, -6.0 / 20), 1e-6);
  EXPECT_EQ(s[static_cast<size_t>(0.05 * kSampleRate)], 0.0f);  // before the note starts
  EXPECT_EQ(s.back(), 0.0f);
}

TEST(Render, MusicRingsOnOverItsStart) {
  // One note on the last step of a 1 s loop; its release runs past the end.
  Recipe r = Parse(kMusicHead + "  envelope 0 0 1 0.2\npattern p\n  bass . x\ntrack p\n");
  std::vector<float> s = Render(r);
  // Two steps of 0.25 s. The release does not lengthen the clip, since a loop has to keep its
  // beat.
  ASSERT_EQ(s.size(), static_cast<size_t>(kSampleRate * 0.5));
  // The note sounds from 0.25 s to the end and then releases for 0.2 s. Nothing starts in the
  // first 0.05 s, so sound there can only be the release carried over the seam.
  EXPECT_GT(Peak({s.begin(), s.begin() + kSampleRate / 20}), 0.01);  // the tail, heard at the start
  EXPECT_LT(std::abs(s.back() - s.front()), 0.02);
}

// Two notes overlap for the first 0.01 s and a single one follows for 0.2 s, so the short start
// sets the peak and the long body sits below it. Drive has to raise that body while the peak stays
// put, which shows as a higher RMS.
TEST(Render, DriveLiftsTheBodyUnderTheSamePeak) {
  auto render = [](const std::string& drive) {
    return Render(Parse(
        "clip effect\n" + drive +
        "instrument a\n  envelope 0 0 1 0\n"
        "play a at 0 for 0.01 note 300\nplay a at 0.01 for 0.2 note 200\nplay a at 0 for 0.01 note 100\n"));
  };
  auto rms = [](const std::vector<float>& s) {
    double sum = 0;
    for (float v : s) sum += static_cast<double>(v) * v;
    return std::sqrt(sum / static_cast<double>(s.size()));
  };
  // The drive line lands between the clip line and the first instrument, where settings for the
  // whole clip must stand.
  std::vector<float> plain = render(""), driven = render("drive 12\n");
  EXPECT_NEAR(Peak(driven), Peak(plain), 1e-6);
  EXPECT_GT(rms(driven), rms(plain) * 1.5);
}

// Noise is the wave that could differ from run to run. Exact equality means the same recipe gives
// the same clip in each build.
TEST(Render, SameRecipeSameSamples) {
  const std::string text = "clip effect\ninstrument n\n  wave noise\nplay n at 0 for 0.05\n";
  EXPECT_EQ(Render(Parse(text)), Render(Parse(text)));
}

}  // namespace
}  // namespace synth
