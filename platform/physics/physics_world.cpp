#include "platform/physics/physics_world.h"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <utility>

#include "platform/core/sim_math.h"

namespace ak {

namespace {

// Box2D keeps a polygon's corners this far apart at least; thinner boxes are degenerate.
constexpr float kMinHalfExtent = 0.005f;
// A collider gets its Box2D body this far from one it may touch, and keeps it up to twice as
// far, so walking along the edge does not make and drop it every step. Small: bodies in a
// crowd pair with each other in Box2D's broad phase whatever their filters say.
constexpr float kReachMargin = 0.1f;
// Up to this many colliders of one filter are checked one by one against another filter's.
constexpr size_t kMaxPairedByHand = 64;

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
  r.serial = ++serials_;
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
  const size_t firstEvent = events_.size();
  colliders_.clear();
  for (size_t i = 0; i < records_.size();) {
    BoxCollider* c = records_[i].collider.Get();
    if (!c) {
      Erase(i);  // gone without saying goodbye; its touches still end
      continue;
    }
    Place(records_[i], *c);
    colliders_.push_back(c);
    ++i;
  }
  MarkNearby();
  // Only the colliders near one they may touch hold a Box2D body: its broad phase pairs
  // every moving box with all those around it, filtered or not, and a crowd of enemies that
  // never touch each other is most of the field.
  for (size_t i = 0; i < records_.size(); ++i) Sync(records_[i], *colliders_[i]);
  colliders_.clear();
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
  // Box2D reports a step's touches in the order of its contact list, which follows its proxy
  // ids and tree: those depend on every body made and destroyed before, also in scenes and
  // runs long gone. Ordered by the colliders' registration instead, a stage hears its touches
  // the same way however it was reached. Stable: a pair's end stays before its new begin.
  auto byRegistration = [](const ContactEvent& x, const ContactEvent& y) {
    return x.serialA != y.serialA ? x.serialA < y.serialA : x.serialB < y.serialB;
  };
  auto from = events_.begin() + static_cast<std::ptrdiff_t>(firstEvent);
  if (!std::is_sorted(from, events_.end(), byRegistration))
    std::stable_sort(from, events_.end(), byRegistration);
}

void PhysicsSystem::World::Place(Record& r, const BoxCollider& c) {
  const SceneObject& o = c.object();
  r.live = c.Enabled() && o.ActiveInHierarchy() && !o.IsDestroying();
  r.nearby = false;
  if (!r.live) {
    r.placed = r.finite = false;
    return;
  }
  Vec3 p = o.Position();
  r.angleNow = o.Rotation() * std::numbers::pi_v<float> / 180.0f;
  r.scaleNow = o.Scale();
  r.positionNow = b2Vec2(p.x, p.y);
  r.finite = std::isfinite(p.x) && std::isfinite(p.y) && std::isfinite(r.angleNow);
  r.placed = r.finite || r.body;  // a body stays where it was
  if (!r.placed) return;
  b2Vec2 at = r.finite ? r.positionNow : r.position;
  float angle = r.finite ? r.angleNow : r.angle;
  Vec2 scale = r.finite ? r.scaleNow : r.scale;
  Vec2 size = c.Size();
  Vec2 offset = c.Offset();
  float hx = std::max(std::abs(size.x * scale.x) / 2, kMinHalfExtent);
  float hy = std::max(std::abs(size.y * scale.y) / 2, kMinHalfExtent);
  auto [sn, cs] = sim::SinCos(angle);
  b2Vec2 centre(at.x + offset.x * scale.x * cs - offset.y * scale.y * sn,
                at.y + offset.x * scale.x * sn + offset.y * scale.y * cs);
  // Keeping a body a little longer than it is needed saves making it again at once.
  float margin = (r.body ? 2 : 1) * kReachMargin + b2_polygonRadius;
  b2Vec2 half(std::abs(cs) * hx + std::abs(sn) * hy + margin, std::abs(sn) * hx + std::abs(cs) * hy + margin);
  r.reach.lowerBound = centre - half;
  r.reach.upperBound = centre + half;
  if (!std::isfinite(half.x) || !std::isfinite(half.y)) {
    // A box too large to bound: it may touch anything.
    r.reach.lowerBound.Set(-b2_maxFloat, -b2_maxFloat);
    r.reach.upperBound.Set(b2_maxFloat, b2_maxFloat);
  }
}

void PhysicsSystem::World::MarkNearby() {
  for (Group& g : groups_) g.members.clear();
  for (size_t i = 0; i < records_.size(); ++i) {
    if (!records_[i].placed) continue;
    uint16_t category = colliders_[i]->Category(), mask = colliders_[i]->Mask();
    auto g = std::find_if(groups_.begin(), groups_.end(),
                          [&](const Group& x) { return x.category == category && x.mask == mask; });
    if (g == groups_.end()) g = groups_.insert(groups_.end(), Group{category, mask, {}});
    g->members.push_back(static_cast<uint32_t>(i));
  }
  std::erase_if(groups_, [](const Group& g) { return g.members.empty(); });
  auto markAll = [this](const Group& g) {
    for (uint32_t i : g.members) records_[i].nearby = true;
  };
  for (size_t a = 0; a < groups_.size(); ++a) {
    for (size_t b = a; b < groups_.size(); ++b) {
      const Group& ga = groups_[a];
      const Group& gb = groups_[b];
      if (!(ga.category & gb.mask) || !(ga.mask & gb.category)) continue;
      if (a == b) {
        // Colliders of one filter that touch each other are left to Box2D's broad phase.
        if (ga.members.size() > 1) markAll(ga);
        continue;
      }
      const Group& few = ga.members.size() <= gb.members.size() ? ga : gb;
      const Group& many = &few == &ga ? gb : ga;
      if (few.members.size() > kMaxPairedByHand) {
        markAll(ga);
        markAll(gb);
        continue;
      }
      for (uint32_t f : few.members) {
        Record& rf = records_[f];
        for (uint32_t m : many.members) {
          Record& rm = records_[m];
          if (b2TestOverlap(rf.reach, rm.reach)) rf.nearby = rm.nearby = true;
        }
      }
    }
  }
}

const std::vector<ContactEvent>& PhysicsSystem::World::TakeEvents() {
  handedOut_.swap(events_);
  events_.clear();
  return handedOut_;
}

size_t PhysicsSystem::World::BodyCount() const {
  return static_cast<size_t>(
      std::count_if(records_.begin(), records_.end(), [](const Record& r) { return r.placed; }));
}

size_t PhysicsSystem::World::TouchCount() const {
  size_t n = 0;
  for (const b2Contact* k = world_.GetContactList(); k; k = k->GetNext()) n += k->IsTouching();
  return n;
}

void PhysicsSystem::World::Sync(Record& r, const BoxCollider& c) {
  if (!r.live || !r.nearby) {
    DestroyBody(r);
    return;
  }
  if (!r.finite) return;  // stays where it was
  b2Vec2 position = r.positionNow;
  float angle = r.angleNow;
  Vec2 scale = r.scaleNow;
  if (!r.body) {
    b2BodyDef def;
    def.type = b2_dynamicBody;  // Box2D only pairs bodies when one is dynamic
    def.position = position;
    def.angle = angle;
    def.fixedRotation = true;
    def.gravityScale = 0;
    def.userData.pointer = r.serial;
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
  b2Fixture* a = contact->GetFixtureA();
  b2Fixture* b = contact->GetFixtureB();
  // The older collider is heard first, whichever Box2D put first (its order follows the
  // reuse of its tree's nodes, and bodies come and go here).
  if (a->GetBody()->GetUserData().pointer > b->GetBody()->GetUserData().pointer) std::swap(a, b);
  e.a = OwnerOf(a);
  e.b = OwnerOf(b);
  e.serialA = a->GetBody()->GetUserData().pointer;
  e.serialB = b->GetBody()->GetUserData().pointer;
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
