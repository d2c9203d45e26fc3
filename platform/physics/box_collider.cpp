/*
 * Counts up a revision on every change of size, offset or filter, and signs the collider in and
 * out of the physics system over its life.
 */
#include "platform/physics/box_collider.h"

#include "platform/core/engine.h"
#include "platform/physics/physics_system.h"

namespace ak {

void BoxCollider::SetSize(Vec2 size) {
  size_ = size;
  ++revision_;
}

void BoxCollider::SetOffset(Vec2 offset) {
  offset_ = offset;
  ++revision_;
}

void BoxCollider::SetFilter(uint16_t category, uint16_t mask) {
  category_ = category;
  mask_ = mask;
  ++revision_;
}

void BoxCollider::OnCreate() {
  // Without a physics system yet, the collider waits: that system's constructor adds the existing
  // ones.
  if (auto* physics = Engine::Current().GetSystem<PhysicsSystem>()) physics->Add(*this);
}

void BoxCollider::OnDestroy() {
  if (auto* physics = Engine::Current().GetSystem<PhysicsSystem>()) physics->Remove(*this);
}

}  // namespace ak

namespace ak {
int& PhysicsSystem::SlotOf(BoxCollider& collider) {
  return collider.slot_;
}
}  // namespace ak
