#pragma once
// A recipe into samples.
#include <vector>

#include "tools/synth/recipe.h"

namespace synth {

// Mono samples at kSampleRate, scaled so the loudest one sits at the recipe's peak level
// (all zero if nothing sounds). A music clip is exactly as long as its tracks and the tails of its
// last notes ring on over its start, so the file loops without a seam.
std::vector<float> Render(const Recipe& recipe);

}  // namespace synth
