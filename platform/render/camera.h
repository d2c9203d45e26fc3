#pragma once
// An orthographic camera at its object's position looking along +z. The view is a 16:9
// slice of the world mapped onto the 1920x1080 reference frame (origin top left, y down);
// the default half-height of 5.4 world units shows 19.2 x 10.8 units, enough for the stage
// band (y -1.2..3.5) with room for the HUD.
#include "platform/core/component.h"
#include "platform/core/math.h"
#include "platform/core/ref.h"
#include "platform/render/affine.h"
#include "platform/render/viewport.h"

namespace ak {

inline constexpr float kReferenceWidth = 1920;
inline constexpr float kReferenceHeight = 1080;
inline constexpr float kViewAspect = kReferenceWidth / kReferenceHeight;

class Camera : public Component {
 public:
  static constexpr float kDefaultHalfHeight = 5.4f;
  static constexpr const char* kMainName = "Main Camera";

  Camera() = default;
  explicit Camera(float halfHeight) : halfHeight_(halfHeight) {}

  // Half the view's height in world units.
  float HalfHeight() const { return halfHeight_; }
  void SetHalfHeight(float h) { halfHeight_ = h; }
  float HalfWidth() const { return halfHeight_ * kViewAspect; }
  // Reference-frame units per world unit.
  float PixelsPerUnit() const { return kReferenceHeight / (2 * halfHeight_); }

  Vec2 WorldToReference(Vec3 world) const;
  Vec3 ReferenceToWorld(Vec2 reference, float z = 0) const;
  // World units (y up) to window pixels (y down) through the view's fit.
  Affine2 WorldToWindow(const Viewport& view) const;

  // The camera on the active object named "Main Camera", or absent.
  static Ref<Camera> Main();

 private:
  float halfHeight_ = kDefaultHalfHeight;
};

}  // namespace ak
