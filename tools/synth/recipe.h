#pragma once
// A sound recipe, read from its text: instruments, and either timed plays (an effect) or
// patterns strung into tracks (a music track that loops). docs/audio.md has the format.
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "platform/core/result.h"

namespace synth {

enum class Wave { kSine, kSquare, kSaw, kTriangle, kNoise };

// A value moving from `from` to `to` over `seconds`, then staying at `to`.
struct Glide {
  double from = 0;
  double to = 0;
  double seconds = 0;
  double At(double t) const;  // exponential, so pitch and cutoff move evenly to the ear
};

struct Instrument {
  std::string name;
  Wave wave = Wave::kSine;
  double duty = 0.5;  // square only: the high part of the cycle
  double note = 440;  // Hz, what 'x' plays in a pattern
  double attack = 0.005, decay = 0.1, sustain = 0.7, release = 0.05;
  Glide pitch{1, 1, 0};  // ratio of the note's frequency
  double vibratoHz = 0, vibratoSemitones = 0;
  Glide lowpass;   // Hz; 0: off
  Glide highpass;  // Hz; 0: off
  double gain = 1;
  double detuneCents = 0;  // a second oscillator this far above: a thicker tone
  double echoSeconds = 0, echoFeedback = 0;
  int echoRepeats = 0;
};

// One note: an instrument sounding from `start` for `gate` seconds, then its release.
struct Note {
  size_t instrument = 0;
  double start = 0;
  double gate = 0;
  double hz = 0;
};

struct Recipe {
  bool music = false;
  double peakDb = -1;
  double driveDb = 0;  // how hard the mix is pushed into a soft limiter before it is scaled to its peak
  double tempo = 0;    // beats per minute; music only
  int stepsPerBeat = 4;
  double length = 0;  // seconds; for music the loop, for effects 0 means "until the last release"
  std::vector<Instrument> instruments;
  std::vector<Note> notes;
  int clipLine = 0;  // where the clip was declared, for errors found after reading
};

// The recipe, or an error whose message is "<file>:<line>: <problem>".
ak::Result<Recipe> ParseRecipe(std::string_view text, std::string_view fileName);

// Hz of a note name such as "A4", "C#3" or "Bb2"; 0 if it is not one.
double NoteHz(std::string_view name);

}  // namespace synth
