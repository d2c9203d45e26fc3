/*
 * Parses a rig from JSON and checks its names so that later code can work by index. ParseRig reads
 * bones, then slots, then animations, since a slot looks up its bone, and a track its bone or
 * slot, in what has been read so far. Errors in the structure end the parse, while missing parts,
 * unknown track targets and unreadable clips named by path go to the problems list. Checked copies
 * each clip for the rig and binds its tracks to indices.
 */
#include "platform/anim/rig.h"

#include <algorithm>
#include <cmath>

#include "platform/anim/json_read.h"

namespace ak::anim {

// -1 means not found. BoneFromJson calls this on the rig while it is being filled, so there it
// sees only the bones listed earlier.
int Rig::BoneIndex(std::string_view name) const {
  for (size_t i = 0; i < bones.size(); ++i) {
    if (bones[i].name == name) return static_cast<int>(i);
  }
  return -1;
}

int Rig::SlotIndex(std::string_view name) const {
  for (size_t i = 0; i < slots.size(); ++i) {
    if (slots[i].name == name) return static_cast<int>(i);
  }
  return -1;
}

// The pointer is borrowed from the rig's shared clip and is null for an unknown name.
const Clip* Rig::Animation(std::string_view name) const {
  auto it = animations.find(name);
  return it == animations.end() ? nullptr : it->second.get();
}

namespace {

using detail::Json;

Result<Vec2> Pair(const Json& object, std::string_view field, Vec2 fallback) {
  auto it = object.find(field);
  if (it == object.end()) return fallback;
  // The array and size tests come first so that the two indexed reads stay in bounds.
  if (!it->is_array() || it->size() != 2 || !(*it)[0].is_number() || !(*it)[1].is_number()) {
    return detail::FieldError(field, "must be [x, y]");
  }
  auto x = detail::FloatOf((*it)[0]);
  auto y = detail::FloatOf((*it)[1]);
  if (!x) return detail::FieldError(field, x.error().message);
  if (!y) return detail::FieldError(field, y.error().message);
  return Vec2{*x, *y};
}

Result<Bone> BoneFromJson(const Json& b, const Rig& rig) {
  if (!b.is_object()) return Error{"must be an object", ErrorKind::kDamaged};
  Bone bone;
  AK_TRY(name, detail::RequiredString(b, "name"));
  if (rig.BoneIndex(name) >= 0) return Error{"bone \"" + name + "\" is listed twice", ErrorKind::kDamaged};
  bone.name = name;
  AK_TRY(parent, detail::String(b, "parent", ""));
  if (!parent.empty()) {
    // Only earlier bones can be found, so a parent's index is always lower than its child's. That
    // rules out cycles and self-parenting, and lets Skeleton::Build create the bone objects in one
    // forward pass.
    bone.parent = rig.BoneIndex(parent);
    if (bone.parent < 0)
      return Error{"bone \"" + name + "\": parent \"" + parent + "\" is not an earlier bone",
                   ErrorKind::kDamaged};
  }
  auto x = detail::Number(b, "x", 0);
  auto y = detail::Number(b, "y", 0);
  auto rotation = detail::Number(b, "rotation", 0);
  auto sx = detail::Number(b, "scaleX", 1);
  auto sy = detail::Number(b, "scaleY", 1);
  // Reports the first bad number in this order; the values are dereferenced only once all five
  // have passed.
  for (auto* r : {&x, &y, &rotation, &sx, &sy}) {
    if (!*r) return r->error().Within("bone \"" + name + "\": ");
  }
  bone.position = {*x, *y};
  bone.rotation = *rotation;
  bone.scale = {*sx, *sy};
  return bone;
}

// Up to 1e6 a float holds every whole number exactly (this is true up to 2^24, 16777216), so an
// accepted order converts to int unchanged. An order of 2.5 truncates to 2, differs and is
// refused.
constexpr float kMaxOrder = 1e6f;

Result<Slot> SlotFromJson(const Json& s, const Rig& rig) {
  if (!s.is_object()) return Error{"must be an object", ErrorKind::kDamaged};
  Slot slot;
  AK_TRY(name, detail::RequiredString(s, "name"));
  if (rig.SlotIndex(name) >= 0) return Error{"slot \"" + name + "\" is listed twice", ErrorKind::kDamaged};
  std::string where = "slot \"" + name + "\": ";
  auto bone = detail::RequiredString(s, "bone");
  if (!bone) return bone.error().Within(where);
  // Resolved once here; a parsed slot holds a valid bone index, which the skeleton uses without a
  // check.
  slot.bone = rig.BoneIndex(*bone);
  if (slot.bone < 0) return Error{where + "no bone \"" + *bone + "\"", ErrorKind::kDamaged};
  auto sprite = detail::RequiredString(s, "sprite");
  auto order = detail::Number(s, "order", 0);
  auto visible = detail::Bool(s, "visible", true);
  auto pivot = Pair(s, "pivot", {0.5f, 0.5f});
  auto size = Pair(s, "size", {1, 1});
  if (!sprite) return sprite.error().Within(where);
  if (!order) return order.error().Within(where);
  // Draw order is a whole number; one that an int cannot hold would not sort.
  if (std::trunc(*order) != *order || std::fabs(*order) > kMaxOrder) {
    return Error{where + "\"order\" must be a whole number from -1000000 to 1000000", ErrorKind::kDamaged};
  }
  if (!visible) return visible.error().Within(where);
  if (!pivot) return pivot.error().Within(where);
  if (!size) return size.error().Within(where);
  slot.name = name;
  slot.sprite = *sprite;
  slot.order = static_cast<int>(*order);
  slot.visible = *visible;
  slot.pivot = *pivot;
  slot.size = *size;
  return slot;
}

// Drops the tracks that name no bone (transforms) or no slot (visibility, sprites).
std::shared_ptr<const Clip> Checked(const Rig& rig, const std::string& name, const Clip& clip,
                                    std::vector<std::string>& problems) {
  // Works on a copy because the source may be the library's shared clip, and targetIndex is only
  // right for this rig's bones and slots.
  auto out = std::make_shared<Clip>(clip);
  std::erase_if(out->tracks, [&](Track& t) {
    t.targetIndex = IsTransform(t.property) ? rig.BoneIndex(t.target) : rig.SlotIndex(t.target);
    bool known = t.targetIndex >= 0;
    if (!known) {
      problems.push_back("animation \"" + name + "\": no " + (IsTransform(t.property) ? "bone" : "slot") +
                         " \"" + t.target + "\"");
    }
    return !known;
  });
  return out;
}

}  // namespace

Result<Rig> ParseRig(std::string_view text, const RigSources& sources, std::vector<std::string>& problems) {
  AK_TRY(json, detail::ParseJson(text));
  const Json& root = json;
  if (!root.is_object()) return Error{"a rig must be a JSON object", ErrorKind::kDamaged};
  Rig rig;
  auto bones = root.find("bones");
  if (bones == root.end() || !bones->is_array() || bones->empty()) {
    return Error{"\"bones\" must list at least one bone", ErrorKind::kDamaged};
  }
  for (const Json& b : *bones) {
    auto bone = BoneFromJson(b, rig);
    // The failing bone is not yet in the list, so the list's size is its index: with two bones
    // read, the third is reported as bone 2.
    if (!bone) return bone.error().Within("bone " + std::to_string(rig.bones.size()) + ": ");
    rig.bones.push_back(std::move(*bone));
  }
  if (auto slots = root.find("slots"); slots != root.end()) {
    if (!slots->is_array()) return Error{"\"slots\" must be an array", ErrorKind::kDamaged};
    for (const Json& s : *slots) {
      auto slot = SlotFromJson(s, rig);
      if (!slot) return slot.error().Within("slot " + std::to_string(rig.slots.size()) + ": ");
      // An empty spriteExists skips the check. A slot whose part is missing is still added, so
      // slot indices match the file.
      if (sources.spriteExists && !sources.spriteExists(slot->sprite)) {
        problems.push_back("slot \"" + slot->name + "\": part " + slot->sprite + " not found");
      }
      rig.slots.push_back(std::move(*slot));
    }
  }
  if (auto animations = root.find("animations"); animations != root.end()) {
    if (!animations->is_object()) return Error{"\"animations\" must map names to clips", ErrorKind::kDamaged};
    for (const auto& [name, value] : animations->items()) {
      // A string is a path, and failing to get that clip costs only this animation. Anything else
      // is read as an inline clip, whose errors fail the whole rig.
      if (value.is_string()) {
        auto clip = sources.clip ? sources.clip(value.get<std::string>())
                                 : Result<std::shared_ptr<const Clip>>(
                                       Error{"clips by path are not available", ErrorKind::kDamaged});
        if (!clip) {
          problems.push_back("animation \"" + name + "\": " + clip.error().message);
          continue;
        }
        rig.animations[name] = Checked(rig, name, **clip, problems);
      } else {
        auto clip = detail::ClipFromJson(value);
        if (!clip) return clip.error().Within("animation \"" + name + "\": ");
        rig.animations[name] = Checked(rig, name, *clip, problems);
      }
    }
  }
  return rig;
}

// The slot keeps the default bone index 0, which is the root pushed here.
std::shared_ptr<const Rig> PlaceholderRig(std::string_view sprite) {
  auto r = std::make_shared<Rig>();
  Bone root;
  root.name = "root";
  Slot part;
  part.name = "placeholder";
  part.sprite = std::string(sprite);
  r->bones.push_back(root);
  r->slots.push_back(part);
  return r;
}

}  // namespace ak::anim
