#pragma once
// Asks the renderer to draw every sprite under this object as one picture, at this
// object's depth. A figure of many parts then costs one copy a frame, and a pose it has
// shown before (the same parts, placed the same to the pixel, tinted and mirrored the same,
// at the same on-screen scale) costs no drawing of parts at all. The renderer falls back to
// the parts where it cannot hold pictures (a hardware renderer), when the object is turned
// on screen, or when a frame has made its share of new pictures.
#include "platform/core/component.h"

namespace ak {

class SpriteGroup : public Component {};

}  // namespace ak
