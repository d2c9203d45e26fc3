/*
 * Computes the per-sample values a note is built from. An oscillator turns its phase into one
 * sample, taking noise from the caller's generator, and the filter carries its last output
 * forward, so both must be called once per sample, in order. The envelope keeps no state and
 * depends only on its arguments.
 */
#include "tools/synth/dsp.h"

#include <cmath>
#include <numbers>

namespace synth {

double Noise::Next() {
  state_ ^= state_ << 13;
  state_ ^= state_ >> 7;
  state_ ^= state_ << 17;
  // The top 53 bits fit a double exactly; 0 maps to -1 and the largest value lands just below 1.
  return static_cast<double>(state_ >> 11) * (2.0 / 9007199254740992.0) - 1.0;
}

namespace {

// The correction that rounds off a jump of the wave at phase 0, `dt` being one sample's phase.
double Blep(double t, double dt) {
  if (t < dt) {
    t /= dt;
    return t + t - t * t - 1;
  }
  if (t > 1 - dt) {
    t = (t - 1) / dt;
    return t * t + t + t + 1;
  }
  return 0;
}

}  // namespace

double Oscillator::Next(Wave wave, double hz, double duty, Noise& noise) {
  double dt = hz / kSampleRate;
  double p = phase_;
  phase_ += dt;
  if (phase_ >= 1) phase_ -= 1;  // dt stays below 1: notes are held under the Nyquist limit
  switch (wave) {
    case Wave::kSine:
      return std::sin(2 * std::numbers::pi * p);
    case Wave::kSaw:
      return 2 * p - 1 - Blep(p, dt);
    case Wave::kSquare: {
      // The falling edge sits at phase `duty`, so the phase is shifted to bring that edge to 0,
      // where Blep expects a jump.
      double fall = p + 1 - duty;
      if (fall >= 1) fall -= 1;
      return (p < duty ? 1 : -1) + Blep(p, dt) - Blep(fall, dt);
    }
    case Wave::kTriangle:
      return 4 * std::abs(p - 0.5) - 1;
    case Wave::kNoise:
      return noise.Next();
  }
  return 0;
}

double EnvelopeLevel(const Instrument& in, double t, double gate) {
  auto held = [&](double u) {
    if (u < in.attack) return u / in.attack;
    double x = u - in.attack;
    if (x < in.decay) {
      double left = 1 - x / in.decay;
      return in.sustain + (1 - in.sustain) * left * left;
    }
    return in.sustain;
  };
  if (t < gate) return held(t);
  double x = t - gate;
  if (x >= in.release) return 0;
  double left = 1 - x / in.release;
  // Release falls from the level reached when the gate closed, even mid-attack, so a short note
  // does not jump.
  return held(gate) * left * left;
}

double OnePole::LowPass(double x, double cutoffHz) {
  if (cutoffHz != cutoff_) {
    cutoff_ = cutoffHz;
    a_ = 1 - std::exp(-2 * std::numbers::pi * cutoffHz / kSampleRate);
  }
  y_ += a_ * (x - y_);
  return y_;
}

}  // namespace synth
