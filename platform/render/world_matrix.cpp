/*
 * Builds an object's world map by walking up its parents to the root.
 */
#include "platform/render/world_matrix.h"

namespace ak {

Affine2 LocalToWorldMatrix(const SceneObject& object) {
  Vec3 p = object.LocalPosition();
  Affine2 m = Affine2::Trs({p.x, p.y}, object.LocalRotation(), object.LocalScale());
  for (ObjectRef up = object.Parent(); up; up = up->Parent()) {
    Vec3 q = up->LocalPosition();
    // The parent goes on the left, so it acts after everything below it.
    m = Affine2::Trs({q.x, q.y}, up->LocalRotation(), up->LocalScale()) * m;
  }
  return m;
}

}  // namespace ak
