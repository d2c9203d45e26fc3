#pragma once
// What draws a figure's parts: a sprite renderer in the world, an interface image inside an
// element's rectangle. The rest of the animation code only moves scene objects.
#include <string>

#include "platform/anim/pose.h"
#include "platform/anim/rig.h"

namespace ak {
class SceneObject;
}

namespace ak::anim {

enum class Surface;

// Gives a slot's scene object what draws its part.
void AttachPart(SceneObject& part, const Slot& slot, Surface surface, float pixelsPerUnit);
// Shows `sprite` on whatever draws the object (sprite renderer or interface image); an
// empty path shows the placeholder.
void ShowSprite(SceneObject& object, const std::string& sprite);
// On an interface element a part's rectangle is placed from its bone's transform in the
// rig (origin at the element's centre), scaled to reference pixels. Shear from uneven scale
// under a rotated parent is dropped: figures are authored without it.
void PlaceInterfacePart(SceneObject& part, const Affine& bone, float pixelsPerUnit);
// Whether the object is an interface element (has a rectangle).
bool IsInterfaceElement(const SceneObject& object);

}  // namespace ak::anim
