#pragma once
// The sprites a frame draws, in drawing order: loose sprites, and sprite groups whose
// members are gathered from the group's object down, each with its map to the group's
// frame. The pointers are the frame's own, never kept past it.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "platform/render/affine.h"

namespace ak {

class Engine;
class SceneObject;
class SpriteRenderer;
class SpriteGroup;

class FrameSprites {
 public:
  struct Member {
    SpriteRenderer* sprite;
    Affine2 toGroup;  // from the sprite's object to the group's
    float z;          // depth relative to the group's object
  };
  struct Group {
    SceneObject* object;
    size_t first, count;  // its members, in drawing order
  };
  struct Item {
    float z;
    int order;
    SpriteRenderer* sprite;  // null for a group
    int group;
  };

  void Collect(Engine& engine);
  const std::vector<Item>& Items() const { return items_; }
  const Group& GroupAt(int i) const { return groups_[static_cast<size_t>(i)]; }
  const Member* Members(const Group& g) const { return members_.data() + g.first; }

 private:
  // Members of a group through its kept tree; false when the tree changed (walk it anew).
  bool Gather(SpriteGroup& group);
  void Walk(SpriteGroup& group, SceneObject& object, int parent);
  std::vector<Affine2> toGroup_;  // per node of the group being gathered
  std::vector<float> depth_;

  uint64_t frame_ = 0;
  std::vector<Item> items_;
  std::vector<Group> groups_;
  std::vector<Member> members_;
};

}  // namespace ak
