#pragma once
// Where to steer on the lane, from what the screen shows: the character and the enemies
// walking at it. Kept apart from the input it becomes, so the judgement can be checked alone.
#include <vector>

#include "platform/core/math.h"

namespace ak::autoplay {

// The lane as the player sees it: world units, x to the right, y up.
struct Lane {
  float minX = -7, maxX = 20;
  float minY = -1.2f, maxY = 3.5f;
};

// A stick deflection in [-1, 1] on each axis, y up.
struct Steer {
  float x = 0, y = 0;
};

// Lines up with the nearest enemy ahead to hit it, stands off at throwing distance, and backs
// away (or sidesteps at the lane's end) from one close enough to strike.
Steer ChooseSteer(Vec2 player, const std::vector<Vec2>& enemies, const Lane& lane = {});

// True when an enemy at `enemy` is close enough to touch the character at `player`.
bool WithinReach(Vec2 player, Vec2 enemy);

}  // namespace ak::autoplay
