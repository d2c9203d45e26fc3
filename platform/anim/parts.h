#pragma once
// What draws a figure's parts: a sprite renderer in the world, an interface image inside an
// element's rectangle. The rest of the animation code only moves scene objects.
#include <string>

#include "platform/anim/rig.h"

namespace ak {
class SceneObject;
}

namespace ak::anim {

class Skeleton;
enum class Surface;

// Gives a slot's scene object what draws its part.
void AttachPart(SceneObject& part, const Slot& slot, Surface surface, float pixelsPerUnit);
// Shows `sprite` on whatever draws the object (sprite renderer or interface image); an
// empty path shows the placeholder.
void ShowSprite(SceneObject& object, const std::string& sprite);
// Interface figures place their parts' rectangles from the pose, in the element's frame.
void PlaceInterfaceParts(Skeleton& skeleton);

}  // namespace ak::anim
