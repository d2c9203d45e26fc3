/*
 * Applies a clip's tracks to scene objects and undoes them again. Bind finds each target and
 * records its present value as rest, Apply combines that rest with the sampled key and writes the
 * result, and Release writes the rest back. Apply must get the clip that was bound, since bindings
 * keep track indexes into it.
 */
#include "platform/anim/bindings.h"

#include "platform/anim/parts.h"
#include "platform/core/object.h"

namespace ak::anim {

namespace {

float Read(const SceneObject& o, Property p) {
  switch (p) {
    case Property::kX:
      return o.LocalPosition().x;
    case Property::kY:
      return o.LocalPosition().y;
    case Property::kRotation:
      return o.LocalRotation();
    case Property::kScaleX:
      return o.LocalScale().x;
    case Property::kScaleY:
      return o.LocalScale().y;
    case Property::kVisible:
      return o.ActiveSelf() ? 1.0f : 0.0f;
    case Property::kSprite:
      // A sprite has no numeric rest; Release and Apply both handle it apart.
      return 0;
  }
  return 0;
}

void Write(SceneObject& o, Property p, float v) {
  Vec3 pos = o.LocalPosition();
  Vec2 scale = o.LocalScale();
  switch (p) {
    case Property::kX:
      o.SetLocalPosition({v, pos.y, pos.z});
      break;
    case Property::kY:
      o.SetLocalPosition({pos.x, v, pos.z});
      break;
    case Property::kRotation:
      o.SetLocalRotation(v);
      break;
    case Property::kScaleX:
      o.SetLocalScale({v, scale.y});
      break;
    case Property::kScaleY:
      o.SetLocalScale({scale.x, v});
      break;
    case Property::kVisible:
      // Visibility travels as a number, with anything above 0.5 shown. SetActive is called only on
      // a change.
      if (o.ActiveSelf() != (v > 0.5f)) o.SetActive(v > 0.5f);
      break;
    case Property::kSprite:
      break;
  }
}

// With a rest of 100, an x key of 5 gives 105; with a rest scale of 2, a key of 0.5 gives 1.
// Visibility ignores the rest.
float Compose(Property p, float rest, float key) {
  bool multiplies = p == Property::kScaleX || p == Property::kScaleY;
  if (p == Property::kVisible) return key;
  return multiplies ? rest * key : rest + key;
}

}  // namespace

std::vector<std::string> Bindings::Bind(const Clip& clip, SceneObject& root) {
  std::vector<std::string> missing;
  for (size_t i = 0; i < clip.tracks.size(); ++i) {
    const Track& t = clip.tracks[i];
    ObjectRef target = t.target.empty() ? root.Ref() : root.FindChild(t.target);
    if (!target) {
      // A missing target costs only its own track; the rest of the clip still plays.
      missing.push_back(t.target);
      continue;
    }
    bound_.push_back({target, i, t.property, Read(*target, t.property), nullptr});
  }
  return missing;
}

void Bindings::Release() {
  // Sprites are not put back: the next clip's first key, or the art as authored, decides.
  for (const Bound& b : bound_) {
    if (SceneObject* o = b.target.Get(); o && b.property != Property::kSprite) Write(*o, b.property, b.rest);
  }
  bound_.clear();
}

void Bindings::Apply(const Clip& clip, float time) {
  for (Bound& b : bound_) {
    SceneObject* o = b.target.Get();
    if (!o) continue;
    const Track& t = clip.tracks[b.track];
    if (t.property == Property::kSprite) {
      const Key& key = SampleKey(t, time);
      // Compares the key's address, not its sprite path. A new binding starts at null, so its
      // first Apply sends the sprite.
      if (&key != b.shown) ShowSprite(*o, key.sprite);
      b.shown = &key;
    } else {
      Write(*o, t.property, Compose(t.property, b.rest, SampleNumber(t, time)));
    }
  }
}

}  // namespace ak::anim
