#pragma once
// 2D physics for figures moved by code: every physics step the colliders take their
// objects' transforms, Box2D finds the touches, and the contact hooks of both objects run
// after the step (begin, once per step while touching, end). Nothing is ever pushed. Only
// colliders near one whose filter they pass are handed to Box2D.
#include <cstddef>
#include <memory>

#include "platform/core/engine.h"

namespace ak {

class BoxCollider;

class PhysicsSystem : public EngineSystem {
 public:
  explicit PhysicsSystem(Engine& engine);
  ~PhysicsSystem() override;

  void OnPhysicsStep(double step) override;
  void OnObjectDestroyed(SceneObject& object) override;

  // Colliders register themselves when created and leave when destroyed.
  void Add(BoxCollider& collider);
  void Remove(BoxCollider& collider);

  size_t ColliderCount() const;
  // Colliders taking part now: enabled ones on active objects.
  size_t BodyCount() const;
  size_t TouchCount() const;

 private:
  class World;  // Box2D stays behind this wall
  static int& SlotOf(BoxCollider& collider);
  void Dispatch();

  Engine& engine_;
  std::unique_ptr<World> world_;
};

}  // namespace ak
