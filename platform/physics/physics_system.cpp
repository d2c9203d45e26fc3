#include "platform/physics/physics_system.h"

#include "platform/physics/box_collider.h"
#include "platform/physics/physics_world.h"

namespace ak {

PhysicsSystem::PhysicsSystem(Engine& engine) : engine_(engine), world_(std::make_unique<World>()) {
  // Colliders made before the system existed.
  for (auto& c : engine_.FindComponents<BoxCollider>()) world_->Add(*c);
}

PhysicsSystem::~PhysicsSystem() = default;

void PhysicsSystem::Add(BoxCollider& collider) {
  world_->Add(collider);
}

void PhysicsSystem::Remove(BoxCollider& collider) {
  world_->Remove(collider);
}

size_t PhysicsSystem::ColliderCount() const {
  return world_->ColliderCount();
}
size_t PhysicsSystem::BodyCount() const {
  return world_->BodyCount();
}
size_t PhysicsSystem::TouchCount() const {
  return world_->TouchCount();
}

void PhysicsSystem::OnPhysicsStep(double step) {
  world_->Step(static_cast<float>(step));
  Dispatch();
}

void PhysicsSystem::OnObjectDestroyed(SceneObject& object) {
  for (const auto& c : object.Components()) {
    if (auto* collider = dynamic_cast<BoxCollider*>(c.get())) world_->Remove(*collider);
  }
}

void PhysicsSystem::Dispatch() {
  // Taken first: hooks may add or remove colliders, whose touches go out after the next step.
  std::vector<ContactEvent> events = world_->TakeEvents();
  auto side = [](const ObjectRef& ref, const std::string& name, const std::string& tag) {
    if (SceneObject* o = ref.Get()) return Contact{ref, o->Name(), o->Tag(), {}};
    return Contact{ref, name, tag, {}};
  };
  for (ContactEvent& e : events) {
    Contact toA = side(e.b, e.bName, e.bTag);
    toA.points = e.points;
    Contact toB = side(e.a, e.aName, e.aTag);
    toB.points = std::move(e.points);
    engine_.DispatchContact(e.a, e.phase, toA);
    engine_.DispatchContact(e.b, e.phase, toB);
  }
}

}  // namespace ak
