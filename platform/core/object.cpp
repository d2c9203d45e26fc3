/*
 * Keeps the object tree's derived state in step: the active flag is pushed down and cached on
 * objects and their components, while world transforms are computed on demand by walking up the
 * parents. World setters turn their value into the parent's frame and store only local values, so
 * moving a parent carries its subtree along. Changes that make an object active in the hierarchy
 * are reported to the engine after the whole subtree is updated. Component calls for sequences go
 * to the current engine.
 */
#include "platform/core/object.h"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "platform/core/engine.h"
#include "platform/core/sim_math.h"

namespace ak {

namespace {

Vec2 Rotate(Vec2 v, float degrees) {
  float r = degrees * std::numbers::pi_v<float> / 180.0f;
  auto [s, c] = sim::SinCos(r);
  return {v.x * c - v.y * s, v.x * s + v.y * c};
}

}  // namespace

SceneObject::~SceneObject() = default;

// Under an inactive parent this only records the object's own flag; the engine is told when the
// effective state goes from off to on, not the other way.
void SceneObject::SetActive(bool active) {
  if (activeSelf_ == active) return;
  activeSelf_ = active;
  bool parentActive = parent_ ? parent_->activeInHierarchy_ : true;
  bool before = activeInHierarchy_;
  UpdateActiveInHierarchy(parentActive);
  if (!before && activeInHierarchy_) engine_->ActivationChanged(*this);
}

void SceneObject::UpdateActiveInHierarchy(bool parentActive) {
  activeInHierarchy_ = parentActive && activeSelf_;
  for (auto& c : components_) c->active_ = activeInHierarchy_;
  for (SceneObject* child : children_) child->UpdateActiveInHierarchy(activeInHierarchy_);
}

// Scales, rotates, then offsets, and repeats in each parent. With scale (2, 1), rotation 90 and
// position (5, 5), local (1, 0) becomes (2, 0), then (0, 2), then (5, 7). Depth is only added,
// never scaled.
Vec3 SceneObject::TransformPoint(Vec3 local) const {
  Vec2 p = Rotate({local.x * scale_.x, local.y * scale_.y}, rotation_);
  Vec3 mine{position_.x + p.x, position_.y + p.y, position_.z + local.z};
  return parent_ ? parent_->TransformPoint(mine) : mine;
}

// Undoes TransformPoint's steps in reverse, outermost parent first.
Vec3 SceneObject::InverseTransformPoint(Vec3 world) const {
  Vec3 inParent = parent_ ? parent_->InverseTransformPoint(world) : world;
  Vec2 d = Rotate({inParent.x - position_.x, inParent.y - position_.y}, -rotation_);
  // A zero scale has no inverse, so that axis yields 0 instead of a division by zero.
  return {scale_.x != 0 ? d.x / scale_.x : 0, scale_.y != 0 ? d.y / scale_.y : 0, inParent.z - position_.z};
}

Vec3 SceneObject::Position() const {
  return parent_ ? parent_->TransformPoint(position_) : position_;
}

void SceneObject::SetPosition(Vec3 world) {
  position_ = parent_ ? parent_->InverseTransformPoint(world) : world;
}

// Under a mirrored parent (one axis flipped) a turn of the child shows the other way round.
static bool Mirrors(Vec2 scale) {
  // Two flips amount to a half turn and keep the turning direction, so (-1, -1) is not mirrored.
  return (scale.x < 0) != (scale.y < 0);
}

float SceneObject::Rotation() const {
  if (!parent_) return rotation_;
  return parent_->Rotation() + (Mirrors(parent_->Scale()) ? -rotation_ : rotation_);
}

void SceneObject::SetRotation(float worldDegrees) {
  if (!parent_) {
    rotation_ = worldDegrees;
    return;
  }
  // Inverse of Rotation(): under a parent at 30 degrees with scale (-1, 1), world 20 gives -10,
  // stored as 10.
  float relative = worldDegrees - parent_->Rotation();
  rotation_ = Mirrors(parent_->Scale()) ? -relative : relative;
}

Vec2 SceneObject::Scale() const {
  if (!parent_) return scale_;
  Vec2 p = parent_->Scale();
  return {p.x * scale_.x, p.y * scale_.y};
}

void SceneObject::SetParent(ObjectRef parent, bool keepWorldPosition) {
  SceneObject* newParent = parent.Get();
  // Refuse cycles: an object can't go below itself.
  for (SceneObject* p = newParent; p; p = p->parent_) {
    if (p == this) return;
  }
  // World values must be read before the parent changes. Scale is not compensated, so the world
  // scale may differ afterwards.
  Vec3 world = Position();
  float worldRotation = Rotation();
  if (parent_) std::erase(parent_->children_, this);
  parent_ = newParent;
  if (parent_) parent_->children_.push_back(this);
  if (keepWorldPosition) {
    SetPosition(world);
    SetRotation(worldRotation);
  }
  bool before = activeInHierarchy_;
  UpdateActiveInHierarchy(parent_ ? parent_->activeInHierarchy_ : true);
  if (!before && activeInHierarchy_) engine_->ActivationChanged(*this);
}

ObjectRef SceneObject::Child(int index) const {
  if (index < 0 || index >= ChildCount()) return {};
  return children_[static_cast<size_t>(index)]->Ref();
}

ObjectRef SceneObject::FindChild(std::string_view path) const {
  const SceneObject* at = this;
  while (!path.empty()) {
    size_t slash = path.find('/');
    std::string_view name = path.substr(0, slash);
    const SceneObject* next = nullptr;
    for (const SceneObject* child : at->children_) {
      if (child->name_ == name) {
        next = child;
        break;
      }
    }
    // The first child of a matching name is final; a later sibling of the same name is not tried.
    if (!next) return {};
    at = next;
    path = slash == std::string_view::npos ? std::string_view() : path.substr(slash + 1);
  }
  // An empty path gives an absent reference, not this object.
  return at == this ? ObjectRef() : at->Ref();
}

int SceneObject::SiblingIndex() const {
  if (!parent_) return 0;
  auto it = std::find(parent_->children_.begin(), parent_->children_.end(), this);
  return static_cast<int>(it - parent_->children_.begin());
}

namespace detail {
void AttachComponent(SceneObject& owner, Component& component) {
  owner.engine_->Attach(owner, component);
}
}  // namespace detail

ObjectRef Component::Object() const {
  return owner_->Ref();
}

SequenceHandle Component::StartSequence(Sequence sequence) {
  return Engine::Current().StartSequence(*this, std::move(sequence));
}

void Component::Receive(std::string name, std::function<void()> operation) {
  receivers_.emplace_back(std::move(name), [op = std::move(operation)](std::optional<int>) { op(); });
}

void Component::Receive(std::string name, std::function<void(int)> operation) {
  // A message sent without an argument reaches the operation as 0.
  receivers_.emplace_back(std::move(name),
                          [op = std::move(operation)](std::optional<int> a) { op(a.value_or(0)); });
}

bool Component::ReceiveMessage(std::string_view name, std::optional<int> argument) {
  bool any = false;
  for (auto& [n, op] : receivers_) {
    if (n == name) {
      op(argument);
      any = true;
    }
  }
  return any;
}

void Component::StopSequence(SequenceHandle handle) {
  Engine::Current().StopSequence(handle);
}

}  // namespace ak
