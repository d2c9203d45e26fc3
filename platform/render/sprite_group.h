#pragma once
// Asks the renderer to draw every sprite under this object as one picture, at this
// object's depth. A figure of many parts then costs one copy a frame, and a pose it has
// shown before (the same parts, placed the same to the pixel, tinted and mirrored the same,
// at the same on-screen scale) costs no drawing of parts at all. The renderer falls back to
// the parts where it cannot hold pictures (a hardware renderer), when the object is turned
// on screen, or when a frame has made its share of new pictures.
#include <cstdint>
#include <vector>

#include "platform/core/component.h"
#include "platform/core/math.h"
#include "platform/core/ref.h"
#include "platform/render/affine.h"
#include "platform/render/sprite_registry.h"

namespace ak {

class SpriteRenderer;

class SpriteGroup : public Component {
 protected:
  void OnCreate() override { SpriteRegistry::Enter(*this); }
  void OnDestroy() override { SpriteRegistry::Leave(*this); }

 private:
  friend class FrameSprites;
  friend class SpriteRegistry;
  friend class RegisteredList<SpriteGroup>;
  // The tree below as last walked, depth first, so a frame checks it rather than searching
  // every object's components again; a node that went, moved or changed its children count
  // has it walked anew.
  struct Node {
    ObjectRef object;
    int parent = -1;  // index of its parent's node, -1 for the group's own object
    int children = 0;
    Ref<SpriteRenderer> sprite;
    // Its local transform as last seen and the map made of it: most parts keep theirs
    // for several frames, and the map costs a sine and cosine.
    Vec3 at;
    float rotation = 0;
    Vec2 scale{1, 1};
    Affine2 local;
  };
  std::vector<Node> nodes_;
  uint32_t registrySlot_ = RegisteredList<SpriteGroup>::kNone;
};

}  // namespace ak
