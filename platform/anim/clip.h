#pragma once
// A clip: keyframed tracks on named targets and named events at clip times. The same clip
// format drives sprite objects (targets are child object paths) and rigs (targets are
// bones and slots).
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/core/result.h"

namespace ak::anim {

enum class Property { kX, kY, kRotation, kScaleX, kScaleY, kVisible, kSprite };
enum class Interpolation { kLinear, kStepped };

// Visibility and sprite swaps cannot blend: they always hold the last key.
inline bool IsDiscrete(Property p) {
  return p == Property::kVisible || p == Property::kSprite;
}
inline bool IsTransform(Property p) {
  return !IsDiscrete(p);
}
std::optional<Property> PropertyFromName(std::string_view name);
std::string_view PropertyName(Property p);

struct Key {
  float time = 0;
  float value = 0;     // numbers; visibility as 0 or 1
  std::string sprite;  // sprite swaps only
};

struct Track {
  std::string target;  // "" is the animated object itself, or a bone or slot name
  Property property = Property::kX;
  Interpolation interpolation = Interpolation::kLinear;
  std::vector<Key> keys;  // sorted by time, at least one
  int targetIndex = -1;   // in a rig's animation: the bone or slot, resolved once
};

struct Event {
  float time = 0;
  std::string name;
  std::optional<int> argument;
};

struct Clip {
  float duration = 0;
  std::vector<Track> tracks;
  std::vector<Event> events;  // sorted by time; equal times keep their written order
};

// The value of a numeric track at `time`: before the first key the first key holds, after
// the last the last; stepped tracks hold each key until the next.
float SampleNumber(const Track& track, float time);
// The key in force at `time` for discrete tracks (sprite, visible).
const Key& SampleKey(const Track& track, float time);

// Reads a clip written as JSON; the error names what is wrong, the caller adds the path.
Result<Clip> ParseClip(std::string_view text);

}  // namespace ak::anim
