#pragma once
// The sound makers a note is built from: oscillators, an envelope and one-pole filters.
#include <cstdint>

#include "tools/synth/recipe.h"

namespace synth {

inline constexpr int kSampleRate = 44100;

// Deterministic, so a recipe renders the same file on every build.
class Noise {
 public:
  explicit Noise(uint64_t seed) : state_(seed * 0x9E3779B97F4A7C15ull + 1) {}
  double Next();  // -1..1

 private:
  uint64_t state_;
};

class Oscillator {
 public:
  // One sample at `hz`, then the phase moves on. Saw and square edges are smoothed
  // (polyBLEP) so high notes do not alias into hiss.
  double Next(Wave wave, double hz, double duty, Noise& noise);

 private:
  double phase_ = 0;
};

// Attack to full, decay to the sustain level while the gate is held, then release to zero.
// The decay and release fall fast first, like a struck or plucked sound.
double EnvelopeLevel(const Instrument& in, double t, double gate);

class OnePole {
 public:
  double LowPass(double x, double cutoffHz);
  double HighPass(double x, double cutoffHz) { return x - LowPass(x, cutoffHz); }

 private:
  double y_ = 0;
  double cutoff_ = -1, a_ = 0;
};

}  // namespace synth
