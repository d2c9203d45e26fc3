#pragma once
// A rig: bones in a hierarchy with a rest pose, slots that hang an SVG part on a bone, and
// named animations (clips whose tracks target bone and slot names).
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/anim/clip.h"
#include "platform/core/math.h"
#include "platform/core/result.h"

namespace ak::anim {

struct Bone {
  std::string name;
  int parent = -1;     // index of an earlier bone, -1 at the top
  Vec2 position;       // rest pose, in the parent bone's frame, world units
  float rotation = 0;  // degrees, counter-clockwise
  Vec2 scale{1, 1};
};

struct Slot {
  std::string name;
  int bone = 0;
  std::string sprite;      // resource path of the part ("Objects/…", "GameUI/…")
  int order = 0;           // higher draws in front
  Vec2 pivot{0.5f, 0.5f};  // the point of the part on the bone, as fractions of its size
  Vec2 size{1, 1};         // world units
  bool visible = true;
};

struct Rig {
  std::vector<Bone> bones;
  std::vector<Slot> slots;
  std::map<std::string, std::shared_ptr<const Clip>, std::less<>> animations;

  int BoneIndex(std::string_view name) const;
  int SlotIndex(std::string_view name) const;
  const Clip* Animation(std::string_view name) const;
};

// What rig parsing needs from outside: clips named by path, and whether a part exists.
struct RigSources {
  std::function<Result<std::shared_ptr<const Clip>>(std::string_view path)> clip;
  std::function<bool(std::string_view spritePath)> spriteExists;
};

// Structural errors (malformed JSON, a slot on a bone that is not there) fail the rig. A
// missing part or a track naming an unknown bone only costs that part or track: each is
// reported through `problems` and the rest of the rig stands (a missing part keeps its
// path, so the renderer shows its placeholder in its place).
Result<Rig> ParseRig(std::string_view text, const RigSources& sources, std::vector<std::string>& problems);

// One bone and one part, for a rig that could not be read. The part shows `sprite` (the
// rig's own path, which names no image), so the renderer draws its placeholder there.
std::shared_ptr<const Rig> PlaceholderRig(std::string_view sprite);

}  // namespace ak::anim
