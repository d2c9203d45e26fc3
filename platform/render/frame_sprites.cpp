#include "platform/render/frame_sprites.h"

#include <algorithm>

#include "platform/core/engine.h"
#include "platform/render/sprite_group.h"
#include "platform/render/sprite_renderer.h"

namespace ak {

namespace {

bool Drawn(const SpriteRenderer& s) {
  return s.Visible() && !s.IsDestroying() && !s.DrawnTexture().empty();
}

}  // namespace

void FrameSprites::Gather(SceneObject& object, const Affine2& toGroup, float z, bool isRoot) {
  if (!object.ActiveInHierarchy() || object.IsDestroying()) return;
  Affine2 m = toGroup;
  if (!isRoot) {
    Vec3 p = object.LocalPosition();
    m = toGroup * Affine2::Trs({p.x, p.y}, object.LocalRotation(), object.LocalScale());
    z += p.z;
  }
  if (Ref<SpriteRenderer> r = object.GetComponent<SpriteRenderer>()) {
    SpriteRenderer& s = *r;
    if (Drawn(s)) {
      s.groupFrame_ = frame_;
      members_.push_back({&s, m, z});
    }
  }
  for (int i = 0, n = object.ChildCount(); i < n; ++i) {
    if (SceneObject* child = object.Child(i).Get()) Gather(*child, m, z, false);
  }
}

void FrameSprites::Collect(Engine& engine) {
  // Shared by every renderer, so one's mark is never taken for another's.
  static uint64_t collections = 0;
  frame_ = ++collections;
  items_.clear();
  groups_.clear();
  members_.clear();
  for (const Ref<SpriteGroup>& g : engine.FindComponents<SpriteGroup>()) {
    SceneObject& root = g->object();
    if (g->IsDestroying() || !root.ActiveInHierarchy()) continue;
    size_t first = members_.size();
    Gather(root, Affine2{}, 0, true);
    if (members_.size() == first) continue;
    // Nearer parts later; the stable sort keeps the tree's order among equals.
    std::stable_sort(members_.begin() + static_cast<ptrdiff_t>(first), members_.end(),
                     [](const Member& a, const Member& b) {
                       if (a.z != b.z) return a.z > b.z;
                       return a.sprite->Order() < b.sprite->Order();
                     });
    groups_.push_back({&root, first, members_.size() - first});
  }
  for (const Ref<SpriteRenderer>& r : engine.FindComponents<SpriteRenderer>()) {
    SpriteRenderer* s = r.Get();
    if (s->groupFrame_ == frame_ || !Drawn(*s)) continue;
    items_.push_back({s->object().Position().z, s->Order(), s, -1});
  }
  for (size_t i = 0; i < groups_.size(); ++i) {
    items_.push_back({groups_[i].object->Position().z, 0, nullptr, static_cast<int>(i)});
  }
  // FindComponents yields creation order, which the stable sort keeps among equals.
  std::stable_sort(items_.begin(), items_.end(), [](const Item& a, const Item& b) {
    if (a.z != b.z) return a.z > b.z;
    return a.order < b.order;
  });
}

}  // namespace ak
