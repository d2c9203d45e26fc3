#include "platform/physics/physics_world.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace ak {

namespace {

// Box2D keeps a polygon's corners this far apart at least; thinner boxes are degenerate.
constexpr float kMinHalfExtent = 0.005f;

uintptr_t Pack(Id id) {
  return (static_cast<uintptr_t>(id.generation) << 32) | id.index;
}

ObjectRef Unpack(uintptr_t packed) {
  return ObjectRef(Id{static_cast<uint32_t>(packed & 0xFFFFFFFFu), static_cast<uint32_t>(packed >> 32)});
}

ObjectRef OwnerOf(b2Fixture* f) {
  return Unpack(f->GetUserData().pointer);
}

}  // namespace

PhysicsSystem::World::World() : world_(b2Vec2(0, 0)) {
  static_assert(sizeof(uintptr_t) >= 8, "object ids are packed into Box2D's user data");
  world_.SetContactListener(this);
  // A sleeping body stops reporting touches, and ours are moved by code, not by velocity.
  world_.SetAllowSleeping(false);
}

PhysicsSystem::World::~World() {
  world_.SetContactListener(nullptr);
}

void PhysicsSystem::World::Add(BoxCollider& collider) {
  int& slot = PhysicsSystem::SlotOf(collider);
  if (slot >= 0) return;
  slot = static_cast<int>(records_.size());
  Record r;
  r.collider = Ref<BoxCollider>(&collider);
  r.object = collider.Object();
  records_.push_back(std::move(r));
}

void PhysicsSystem::World::Remove(BoxCollider& collider) {
  int& slot = PhysicsSystem::SlotOf(collider);
  if (slot < 0) return;
  size_t at = static_cast<size_t>(slot);
  slot = -1;
  Erase(at);
}

void PhysicsSystem::World::Erase(size_t at) {
  DestroyBody(records_[at]);
  if (at + 1 != records_.size()) {
    records_[at] = std::move(records_.back());
    if (BoxCollider* moved = records_[at].collider.Get())
      PhysicsSystem::SlotOf(*moved) = static_cast<int>(at);
  }
  records_.pop_back();
}

void PhysicsSystem::World::Step() {
  for (size_t i = 0; i < records_.size();) {
    BoxCollider* c = records_[i].collider.Get();
    if (!c) {
      Erase(i);  // gone without saying goodbye; its touches still end
      continue;
    }
    Sync(records_[i], *c);
    ++i;
  }
  begun_.clear();
  // Only Box2D's collision passes: bodies moved by code and never pushed leave its solver
  // nothing to do but cost (an island and a timer per body). The contact manager's passes
  // are public; the world hands it out as const only. Pairs found here are updated at once,
  // so a touch begins in the step its move happened.
  auto& contacts = const_cast<b2ContactManager&>(world_.GetContactManager());
  contacts.FindNewContacts();
  contacts.Collide();
  std::sort(begun_.begin(), begun_.end());
  for (b2Contact* k = world_.GetContactList(); k; k = k->GetNext()) {
    if (k->IsTouching() && !std::binary_search(begun_.begin(), begun_.end(), k)) {
      Note(ContactPhase::kStay, k);
    }
  }
}

const std::vector<ContactEvent>& PhysicsSystem::World::TakeEvents() {
  handedOut_.swap(events_);
  events_.clear();
  return handedOut_;
}

size_t PhysicsSystem::World::TouchCount() const {
  size_t n = 0;
  for (const b2Contact* k = world_.GetContactList(); k; k = k->GetNext()) n += k->IsTouching();
  return n;
}

void PhysicsSystem::World::Sync(Record& r, const BoxCollider& c) {
  const SceneObject& o = c.object();
  if (!c.Enabled() || !o.ActiveInHierarchy() || o.IsDestroying()) {
    DestroyBody(r);
    return;
  }
  Vec3 p = o.Position();
  float angle = o.Rotation() * std::numbers::pi_v<float> / 180.0f;
  Vec2 scale = o.Scale();
  if (!std::isfinite(p.x) || !std::isfinite(p.y) || !std::isfinite(angle)) return;  // stays where it was
  b2Vec2 position(p.x, p.y);
  if (!r.body) {
    b2BodyDef def;
    def.type = b2_dynamicBody;  // Box2D only pairs bodies when one is dynamic
    def.position = position;
    def.angle = angle;
    def.fixedRotation = true;
    def.gravityScale = 0;
    def.userData.pointer = Pack(r.object.id());
    r.body = world_.CreateBody(&def);
    r.position = position;
    r.angle = angle;
    BuildFixture(r, c, scale);
    return;
  }
  if (c.Revision() != r.revision || !(scale == r.scale)) {
    r.body->DestroyFixture(r.fixture);
    BuildFixture(r, c, scale);
  }
  if (position != r.position || angle != r.angle) {
    r.body->SetTransform(position, angle);
    r.position = position;
    r.angle = angle;
  }
}

void PhysicsSystem::World::BuildFixture(Record& r, const BoxCollider& c, Vec2 scale) {
  Vec2 size = c.Size();
  Vec2 offset = c.Offset();
  float hx = std::max(std::abs(size.x * scale.x) / 2, kMinHalfExtent);
  float hy = std::max(std::abs(size.y * scale.y) / 2, kMinHalfExtent);
  if (!std::isfinite(hx) || !std::isfinite(hy)) hx = hy = kMinHalfExtent;
  b2PolygonShape box;
  box.SetAsBox(hx, hy, b2Vec2(offset.x * scale.x, offset.y * scale.y), 0);
  b2FixtureDef def;
  def.shape = &box;
  def.density = 1;
  def.filter.categoryBits = c.Category();
  def.filter.maskBits = c.Mask();
  def.userData.pointer = Pack(r.object.id());
  r.fixture = r.body->CreateFixture(&def);
  r.revision = c.Revision();
  r.scale = scale;
}

void PhysicsSystem::World::DestroyBody(Record& r) {
  if (!r.body) return;
  world_.DestroyBody(r.body);  // reports the end of every touch it had
  r.body = nullptr;
  r.fixture = nullptr;
}

void PhysicsSystem::World::BeginContact(b2Contact* contact) {
  begun_.push_back(contact);
  Note(ContactPhase::kBegin, contact);
}

void PhysicsSystem::World::EndContact(b2Contact* contact) {
  ContactEvent& e = Note(ContactPhase::kEnd, contact);
  if (SceneObject* a = e.a.Get()) {
    e.aName = a->Name();
    e.aTag = a->Tag();
  }
  if (SceneObject* b = e.b.Get()) {
    e.bName = b->Name();
    e.bTag = b->Tag();
  }
}

void PhysicsSystem::World::PreSolve(b2Contact* contact, const b2Manifold*) {
  contact->SetEnabled(false);  // touches are reported, never resolved
}

ContactEvent& PhysicsSystem::World::Note(ContactPhase phase, b2Contact* contact) {
  ContactEvent& e = events_.emplace_back();
  e.phase = phase;
  e.a = OwnerOf(contact->GetFixtureA());
  e.b = OwnerOf(contact->GetFixtureB());
  if (phase != ContactPhase::kEnd) {
    e.pointCount = std::min(contact->GetManifold()->pointCount, 2);
    if (e.pointCount > 0) {
      b2WorldManifold m;
      contact->GetWorldManifold(&m);
      for (int i = 0; i < e.pointCount; ++i)
        e.points[static_cast<size_t>(i)] = {m.points[i].x, m.points[i].y};
    }
  }
  return e;
}

}  // namespace ak
