/*
 * Builds one frame's draw list, farthest first. Collect gathers each active group's members
 * through its kept tree, walking the tree anew when Gather finds it changed, then adds the loose
 * sprites that no group took and one item per group with members, and sorts them. The frame number
 * stamped on a sprite keeps it from being listed both in a group and alone.
 */
#include "platform/render/frame_sprites.h"

#include <algorithm>

#include "platform/core/engine.h"
#include "platform/render/sprite_group.h"
#include "platform/render/sprite_registry.h"
#include "platform/render/sprite_renderer.h"

namespace ak {

namespace {

bool Drawn(const SpriteRenderer& s) {
  return s.Visible() && !s.IsDestroying() && !s.DrawnTexture().empty();
}

}  // namespace

void FrameSprites::Walk(SpriteGroup& group, SceneObject& object, int parent) {
  int index = static_cast<int>(group.nodes_.size());
  SpriteGroup::Node node;
  node.object = object.Ref();
  node.parent = parent;
  node.children = object.ChildCount();
  node.sprite = object.GetComponent<SpriteRenderer>();
  // A node goes in before its children, so Gather, running front to back, has the parent's map and
  // depth ready.
  group.nodes_.push_back(node);
  for (int i = 0, n = object.ChildCount(); i < n; ++i) {
    if (SceneObject* child = object.Child(i).Get()) Walk(group, *child, index);
  }
}

bool FrameSprites::Gather(SpriteGroup& group) {
  const size_t n = group.nodes_.size();
  toGroup_.resize(n);
  depth_.resize(n);
  for (size_t i = 0; i < n; ++i) {
    SpriteGroup::Node& node = group.nodes_[i];
    SceneObject* o = node.object.Get();
    if (!o || o->ChildCount() != node.children) return false;
    if (node.parent < 0) {
      // The root is the group's frame itself, so moving it leaves every member's map and depth
      // unchanged.
      toGroup_[i] = Affine2{};
      depth_[i] = 0;
    } else {
      auto p = static_cast<size_t>(node.parent);
      if (o->Parent().Get() != group.nodes_[p].object.Get()) return false;
      Vec3 at = o->LocalPosition();
      float rotation = o->LocalRotation();
      Vec2 scale = o->LocalScale();
      // The local map is rebuilt only when the transform differs, which spares the sine and cosine
      // for parts that hold still.
      if (!(at == node.at && rotation == node.rotation && scale == node.scale)) {
        node.at = at;
        node.rotation = rotation;
        node.scale = scale;
        node.local = Affine2::Trs({at.x, at.y}, rotation, scale);
      }
      toGroup_[i] = toGroup_[p] * node.local;
      depth_[i] = depth_[p] + at.z;
    }
    SpriteRenderer* s = node.sprite.Get();
    if (!s) {
      // An id that was set but no longer resolves means the sprite died since the walk; a node
      // that never had one is just skipped.
      if (node.sprite.id() != Id()) return false;  // its sprite went
      continue;
    }
    if (o->ActiveInHierarchy() && !o->IsDestroying() && Drawn(*s)) {
      s->groupFrame_ = frame_;
      members_.push_back({s, toGroup_[i], depth_[i]});
    }
  }
  return n > 0;
}

void FrameSprites::Collect(Engine& engine) {
  // Shared by every renderer, so one's mark is never taken for another's.
  static uint64_t collections = 0;
  frame_ = ++collections;
  items_.clear();
  groups_.clear();
  members_.clear();
  SpriteRegistry* registry = SpriteRegistry::Of(engine);
  if (!registry) return;
  for (const Ref<SpriteGroup>& ref : registry->groups.Items()) {
    SpriteGroup* g = ref.Get();
    if (!g) continue;
    SceneObject& root = g->object();
    if (g->IsDestroying() || !root.ActiveInHierarchy()) continue;
    size_t first = members_.size();
    if (!Gather(*g)) {
      // The failed pass may have stamped sprites that are no longer in the group, and the loose
      // pass would skip them. Frame numbers start at 1, so 0 matches none.
      for (size_t i = first; i < members_.size(); ++i) members_[i].sprite->groupFrame_ = 0;
      members_.resize(first);
      g->nodes_.clear();
      Walk(*g, root, -1);
      Gather(*g);
    }
    if (members_.size() == first) continue;
    // Nearer parts later; the stable sort keeps the tree's order among equals.
    std::stable_sort(members_.begin() + static_cast<ptrdiff_t>(first), members_.end(),
                     [](const Member& a, const Member& b) {
                       if (a.z != b.z) return a.z > b.z;
                       return a.sprite->Order() < b.sprite->Order();
                     });
    groups_.push_back({&root, first, members_.size() - first});
  }
  for (const Ref<SpriteRenderer>& r : registry->sprites.Items()) {
    SpriteRenderer* s = r.Get();
    if (!s || s->groupFrame_ == frame_ || !Drawn(*s)) continue;
    const SceneObject& o = s->object();
    if (!o.ActiveInHierarchy() || o.IsDestroying()) continue;
    items_.push_back({o.Position().z, s->Order(), s, -1});
  }
  for (size_t i = 0; i < groups_.size(); ++i) {
    // A group competes as order 0 at its object's depth; on a full tie it follows the loose
    // sprites, which were added first.
    items_.push_back({groups_[i].object->Position().z, 0, nullptr, static_cast<int>(i)});
  }
  // The registry holds them in creation order, which the stable sort keeps among equals.
  std::stable_sort(items_.begin(), items_.end(), [](const Item& a, const Item& b) {
    if (a.z != b.z) return a.z > b.z;
    return a.order < b.order;
  });
}

}  // namespace ak
