#pragma once
// The Box2D side of the physics system. Private to platform/physics.
#include <box2d/box2d.h>

#include <array>
#include <string>
#include <vector>

#include "platform/core/engine.h"
#include "platform/physics/box_collider.h"
#include "platform/physics/physics_system.h"

namespace ak {

// A touch as Box2D reported it, handed to the objects after the step.
struct ContactEvent {
  ContactPhase phase = ContactPhase::kBegin;
  ObjectRef a, b;
  // Filled for ends only, when one side may be gone by the time the other hears of it.
  std::string aName, aTag, bName, bTag;
  std::array<Vec2, 2> points;  // Box2D's manifold has two at most
  int pointCount = 0;
  // The colliders' registration order, a before b: a step's touches go out in this order.
  uintptr_t serialA = 0, serialB = 0;
};

class PhysicsSystem::World final : public b2ContactListener {
 public:
  World();
  ~World() override;
  World(const World&) = delete;
  World& operator=(const World&) = delete;

  void Add(BoxCollider& collider);
  void Remove(BoxCollider& collider);
  // Moves every body to its object, finds the touches, and records those of this step.
  void Step();
  // The touches recorded so far, in order; valid until the next TakeEvents.
  const std::vector<ContactEvent>& TakeEvents();

  size_t ColliderCount() const { return records_.size(); }
  size_t BodyCount() const;
  size_t TouchCount() const;

 private:
  struct Record {
    Ref<BoxCollider> collider;
    ObjectRef object;
    uintptr_t serial = 0;    // order of registration, kept in its body's user data
    b2Body* body = nullptr;  // owned by world_
    b2Fixture* fixture = nullptr;
    uint32_t revision = 0;
    Vec2 scale;
    b2Vec2 position;
    float angle = 0;
    // This step's placement, read once from the object.
    bool live = false;    // enabled, on an active object that is not going
    bool placed = false;  // live, and its placement (this step's or its body's) is usable
    bool nearby = false;  // within reach of a collider it may touch
    bool finite = false;  // this step's placement is usable
    Vec2 scaleNow;
    b2Vec2 positionNow;
    float angleNow = 0;
    b2AABB reach;  // its box with the skin and the margin below
  };
  // Colliders sharing one filter, so pairs that can never touch are not looked at.
  struct Group {
    uint16_t category = 0, mask = 0;
    std::vector<uint32_t> members;
  };

  void Place(Record& r, const BoxCollider& c);
  void MarkNearby();
  void Sync(Record& r, const BoxCollider& c);
  void DestroyBody(Record& r);
  void BuildFixture(Record& r, const BoxCollider& c, Vec2 scale);
  void Erase(size_t slot);

  void BeginContact(b2Contact* contact) override;
  void EndContact(b2Contact* contact) override;
  void PreSolve(b2Contact* contact, const b2Manifold* oldManifold) override;
  ContactEvent& Note(ContactPhase phase, b2Contact* contact);

  b2World world_;
  std::vector<Record> records_;
  // Two buffers, so the one being handed out is not written by what its hooks cause, and
  // neither gives its memory back between steps.
  std::vector<ContactEvent> events_, handedOut_;
  std::vector<b2Contact*> begun_;        // touches that began in this step
  std::vector<BoxCollider*> colliders_;  // records_' colliders, within one Step only
  std::vector<Group> groups_;
  uintptr_t serials_ = 0;
};

}  // namespace ak
