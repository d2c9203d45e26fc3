/*
 * Gives scene objects the components that draw a rig's slots and updates them afterwards.
 * AttachPart picks the components by surface; the other functions look at which components the
 * object has, so they need not be told the surface. PlaceInterfacePart does nothing on an object
 * without a rectangle.
 */
#include "platform/anim/parts.h"

#include <cmath>
#include <numbers>

#include "platform/anim/skeleton.h"
#include "platform/core/object.h"
#include "platform/render/sprite_renderer.h"
#include "platform/ui/image.h"
#include "platform/ui/rect.h"

namespace ak::anim {

void AttachPart(SceneObject& part, const Slot& slot, Surface surface, float pixelsPerUnit) {
  if (surface == Surface::kWorld) {
    auto r = part.AddComponent<SpriteRenderer>(slot.sprite, slot.size);
    r->SetPivot(slot.pivot);
    r->SetOrder(slot.order);
    return;
  }
  auto rect = part.AddComponent<ui::Rect>(slot.size * pixelsPerUnit);
  rect->SetPivot(slot.pivot);
  part.AddComponent<ui::Image>(slot.sprite);
}

void ShowSprite(SceneObject& object, const std::string& sprite) {
  if (auto r = object.GetComponent<SpriteRenderer>()) r->SetSprite(sprite);
  if (auto i = object.GetComponent<ui::Image>()) i->SetSprite(sprite);
}

void PlaceInterfacePart(SceneObject& part, const Affine& bone, float pixelsPerUnit) {
  auto rect = part.GetComponent<ui::Rect>();
  if (!rect) return;
  rect->SetAnchoredPosition(Vec2{bone.tx, bone.ty} * pixelsPerUnit);
  // Splits the matrix back into rotation and scale. The x axis (a, b) gives the angle and scaleX,
  // and the determinant over scaleX gives scaleY. For a=0, b=2, c=-3, d=0 that is sx 2, det 6,
  // scaleY 3 and 90 degrees. scaleX is never negative, so a mirrored bone shows as a negative
  // scaleY.
  float sx = std::hypot(bone.a, bone.b);
  float det = bone.a * bone.d - bone.b * bone.c;
  part.SetLocalRotation(std::atan2(bone.b, bone.a) * 180.0f / std::numbers::pi_v<float>);
  // A bone flattened to zero along x would divide by zero here, so its scaleY becomes 0 too.
  part.SetLocalScale({sx, sx > 0 ? det / sx : 0});
}

bool IsInterfaceElement(const SceneObject& object) {
  return static_cast<bool>(object.GetComponent<ui::Rect>());
}

}  // namespace ak::anim
