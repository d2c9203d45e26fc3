/*
 * Mixes a recipe's notes into one buffer and brings it to the requested peak. Each note is
 * rendered alone into a reused voice buffer, then added once for itself and once per echo at
 * falling gain, with music wrapping round the end of the buffer. Fading an effect's end comes
 * before the peak is measured, because the limiter and the final scaling both depend on that peak.
 */
#include "tools/synth/render.h"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "tools/synth/dsp.h"

namespace synth {

namespace {

size_t Samples(double seconds) {
  return static_cast<size_t>(std::llround(seconds * kSampleRate));
}

double Tail(const Instrument& in) {
  return in.release + in.echoSeconds * in.echoRepeats;
}

void RenderNote(const Instrument& in, const Note& note, uint64_t seed, std::vector<float>& out) {
  out.assign(Samples(note.gate + in.release) + 1, 0.0f);
  Noise noise(seed);
  Oscillator main, second;
  OnePole low, high;
  double detune = std::pow(2.0, in.detuneCents / 1200);
  for (size_t i = 0; i < out.size(); ++i) {
    double t = static_cast<double>(i) / kSampleRate;
    double hz = note.hz * in.pitch.At(t);
    if (in.vibratoSemitones > 0) {
      hz *= std::pow(2.0, in.vibratoSemitones / 12 * std::sin(2 * std::numbers::pi * in.vibratoHz * t));
    }
    // Glides and vibrato can carry a note far from its written pitch. The cap is 19845 Hz, and
    // even the widest detune, 100 cents, lifts that only to about 21025 Hz, under half the sample
    // rate.
    hz = std::clamp(hz, 1.0, kSampleRate * 0.45);
    double v = main.Next(in.wave, hz, in.duty, noise);
    if (in.detuneCents != 0) v = 0.5 * (v + second.Next(in.wave, hz * detune, in.duty, noise));
    if (in.lowpass.to > 0) v = low.LowPass(v, in.lowpass.At(t));
    if (in.highpass.to > 0) v = high.HighPass(v, in.highpass.At(t));
    out[i] = static_cast<float>(v * EnvelopeLevel(in, t, note.gate) * in.gain);
  }
}

}  // namespace

std::vector<float> Render(const Recipe& recipe) {
  double seconds = recipe.length;
  if (seconds <= 0) {
    for (const Note& n : recipe.notes) {
      seconds = std::max(seconds, n.start + n.gate + Tail(recipe.instruments[n.instrument]));
    }
  }
  std::vector<float> mix(std::max<size_t>(Samples(seconds), 1), 0.0f);
  const size_t size = mix.size();
  std::vector<float> voice;
  uint64_t seed = 1;
  for (const Note& n : recipe.notes) {
    const Instrument& in = recipe.instruments[n.instrument];
    // Each note gets its own seed, so repeated noise hits differ, yet the same recipe gives the
    // same samples.
    RenderNote(in, n, seed++, voice);
    double gain = 1;
    for (int echo = 0; echo <= in.echoRepeats; ++echo, gain *= in.echoFeedback) {
      size_t at = Samples(n.start + echo * in.echoSeconds);
      // An echo may start beyond the loop's end: with 1000 samples, 2300 becomes 300.
      if (recipe.music) at %= size;
      for (size_t i = 0; i < voice.size(); ++i, ++at) {
        if (at == size) {
          if (!recipe.music) break;
          at = 0;
        }
        mix[at] += static_cast<float>(voice[i] * gain);
      }
    }
  }
  if (!recipe.music) {
    // A cut-off tail would click: fade the last few milliseconds.
    size_t fade = std::min(size, Samples(0.004));
    for (size_t i = 0; i < fade; ++i) mix[size - 1 - i] *= static_cast<float>(i) / static_cast<float>(fade);
  }
  float peak = 0;
  for (float s : mix) peak = std::max(peak, std::abs(s));
  if (peak > 0 && recipe.driveDb > 0) {
    // A soft limiter rounds off the rare loud peaks (a snare on a kick), so the body of the
    // mix sits louder under the same peak. It has no memory, so the loop seam stays smooth.
    float drive = static_cast<float>(std::pow(10.0, recipe.driveDb / 20)) / peak;
    for (float& s : mix) s = std::tanh(s * drive);
    // tanh is odd and rising, so the loudest sample stays the loudest and no second scan is
    // needed.
    peak = std::tanh(peak * drive);
  }
  if (peak > 0) {
    float scale = static_cast<float>(std::pow(10.0, recipe.peakDb / 20)) / peak;
    for (float& s : mix) s *= scale;
  }
  return mix;
}

}  // namespace synth
