/*
 * Maps points between the world, the reference frame and the window, all measured from the camera
 * object's position.
 */
#include "platform/render/camera.h"

#include "platform/core/engine.h"

namespace ak {

Vec2 Camera::WorldToReference(Vec3 world) const {
  Vec3 eye = object().Position();
  float ppu = PixelsPerUnit();
  // At half-height 5.4 ppu is 100, so a point one unit right of and above the eye lands at (1060,
  // 440).
  return {kReferenceWidth / 2 + (world.x - eye.x) * ppu, kReferenceHeight / 2 - (world.y - eye.y) * ppu};
}

Vec3 Camera::ReferenceToWorld(Vec2 reference, float z) const {
  Vec3 eye = object().Position();
  float ppu = PixelsPerUnit();
  return {eye.x + (reference.x - kReferenceWidth / 2) / ppu,
          eye.y - (reference.y - kReferenceHeight / 2) / ppu, z};
}

Affine2 Camera::WorldToWindow(const Viewport& view) const {
  Vec3 eye = object().Position();
  float ppu = PixelsPerUnit();
  // The rightmost map applies first: eye to origin, y flipped, reference centre, then the view's
  // fit.
  return Affine2::Translate(view.offset) * Affine2::Scale({view.scale, view.scale}) *
         Affine2::Translate({kReferenceWidth / 2, kReferenceHeight / 2}) * Affine2::Scale({ppu, -ppu}) *
         Affine2::Translate({-eye.x, -eye.y});
}

Ref<Camera> Camera::Main() {
  Engine* engine = Engine::CurrentOrNull();
  if (!engine) return {};
  ObjectRef obj = engine->Find(kMainName);
  return obj ? obj->GetComponent<Camera>() : Ref<Camera>();
}

}  // namespace ak
