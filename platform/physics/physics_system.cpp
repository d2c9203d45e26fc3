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

void PhysicsSystem::OnPhysicsStep(double /*step*/) {
  // Nothing moves by velocity, so the step's length does not enter.
  world_->Step();
  Dispatch();
}

void PhysicsSystem::OnObjectDestroyed(SceneObject& object) {
  for (const auto& c : object.Components()) {
    if (auto* collider = dynamic_cast<BoxCollider*>(c.get())) world_->Remove(*collider);
  }
}

void PhysicsSystem::Dispatch() {
  // Hooks may add or remove colliders meanwhile: their touches go out after the next step.
  const std::vector<ContactEvent>& events = world_->TakeEvents();
  // Reused from touch to touch: a busy scene reports hundreds each step.
  Contact toA, toB;
  auto fill = [](Contact& c, const ObjectRef& other, const std::string& name, const std::string& tag,
                 const ContactEvent& e) {
    c.other = other;
    if (const SceneObject* o = other.Get()) {
      c.otherName = o->Name();
      c.otherTag = o->Tag();
    } else {
      c.otherName = name;
      c.otherTag = tag;
    }
    c.points.assign(e.points.begin(), e.points.begin() + e.pointCount);
  };
  for (const ContactEvent& e : events) {
    fill(toA, e.b, e.bName, e.bTag, e);
    fill(toB, e.a, e.aName, e.aTag, e);
    engine_.DispatchContact(e.a, e.phase, toA);
    engine_.DispatchContact(e.b, e.phase, toB);
  }
}

}  // namespace ak
