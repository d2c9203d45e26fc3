#include "platform/anim/parts.h"

#include "platform/anim/skeleton.h"
#include "platform/core/object.h"
#include "platform/render/sprite_renderer.h"

namespace ak::anim {

void AttachPart(SceneObject& part, const Slot& slot, Surface surface, float pixelsPerUnit) {
  (void)pixelsPerUnit;
  if (surface == Surface::kWorld) {
    auto r = part.AddComponent<SpriteRenderer>(slot.sprite, slot.size);
    r->SetPivot(slot.pivot);
    r->SetOrder(slot.order);
  }
}

void ShowSprite(SceneObject& object, const std::string& sprite) {
  if (auto r = object.GetComponent<SpriteRenderer>()) r->SetSprite(sprite);
}

void PlaceInterfaceParts(Skeleton&) {}

}  // namespace ak::anim
