#pragma once
// The elementary functions the stage's simulation uses, the same to the last bit on every
// processor and library: libm may pick other code by processor (FMA variants) and differs
// between systems. Each is plain double arithmetic in a fixed order, rounded once to float at
// the end; the build turns contraction off, so no step is fused. Within one float ulp of the
// exact value for the arguments a stage sees (angles within ±1e5 rad, exponents within
// ±80); NaN for NaN, and Sin and Cos of any finite angle stay within [-1, 1].
namespace ak::sim {

float Sin(float radians);
float Cos(float radians);
// Both at once, as a rotation wants them.
struct SinCosPair {
  float sin, cos;
};
SinCosPair SinCos(float radians);
float Exp(float x);

}  // namespace ak::sim
