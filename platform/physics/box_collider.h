#pragma once
// A rectangle through which the physics reports touches. Figures are moved by code: the
// collider follows its object every physics step and never pushes or is pushed.
#include <cstdint>

#include "platform/core/component.h"
#include "platform/core/math.h"

namespace ak {

class BoxCollider : public Component {
 public:
  // In the object's local units; the object's scale applies on top.
  Vec2 Size() const { return size_; }
  void SetSize(Vec2 size);
  Vec2 Offset() const { return offset_; }
  void SetOffset(Vec2 offset);

  // A disabled collider touches nothing; disabling it ends the touches it has.
  bool Enabled() const { return enabled_; }
  void SetEnabled(bool enabled) { enabled_ = enabled; }

  // Two colliders touch when each one's category has a bit in the other's mask.
  uint16_t Category() const { return category_; }
  uint16_t Mask() const { return mask_; }
  void SetFilter(uint16_t category, uint16_t mask);

  // Bumped by every change of shape or filter, so the physics rebuilds only what changed.
  uint32_t Revision() const { return revision_; }

 protected:
  void OnCreate() override;
  void OnDestroy() override;

 private:
  friend class PhysicsSystem;
  Vec2 size_{1, 1};
  Vec2 offset_;
  bool enabled_ = true;
  uint16_t category_ = 1;
  uint16_t mask_ = 0xFFFF;
  uint32_t revision_ = 0;
  int slot_ = -1;  // the physics system's record of this collider
};

}  // namespace ak
