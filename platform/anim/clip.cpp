/*
 * Reads animation clips from JSON and samples their tracks at a given time. ParseClip parses the
 * text, then ClipFromJson builds the tracks and events in turn, and the first bad part ends the
 * read with an error. The sampling functions check nothing themselves: they rely on the reader
 * having refused tracks without keys and key times that go backwards.
 */
#include "platform/anim/clip.h"

#include <algorithm>
#include <array>
#include <limits>
#include <utility>

#include "platform/anim/json_read.h"

namespace ak::anim {

namespace {

// Both name lookups scan this table, so a property left out of it could not be read from JSON and
// would print as "?".
constexpr std::array<std::pair<Property, std::string_view>, 7> kPropertyNames{{
    {Property::kX, "x"},
    {Property::kY, "y"},
    {Property::kRotation, "rotation"},
    {Property::kScaleX, "scaleX"},
    {Property::kScaleY, "scaleY"},
    {Property::kVisible, "visible"},
    {Property::kSprite, "sprite"},
}};

// The last key at or before `time`, or the first key.
size_t KeyIndexAt(const Track& track, float time) {
  // Finds the first key later than `time`, then steps back one. With keys at 0, 1, 1 and 2 and a
  // time of 1 that is index 3, so the answer is 2: of keys sharing a time, the last one counts.
  // Before the first key there is nothing to step back to, and subtracting would wrap round.
  auto after = std::upper_bound(track.keys.begin(), track.keys.end(), time,
                                [](float t, const Key& k) { return t < k.time; });
  if (after == track.keys.begin()) return 0;
  return static_cast<size_t>(after - track.keys.begin()) - 1;
}

// The property decides which type the value must have and which field of the key it fills: a
// sprite path goes into `sprite`, everything else into `value`.
Result<Key> KeyFromJson(const detail::Json& k, Property property) {
  if (!k.is_array() || k.size() != 2 || !k[0].is_number()) {
    return Error{"a key must be [time, value]", ErrorKind::kDamaged};
  }
  Key key;
  auto time = detail::FloatOf(k[0]);
  if (!time) return time.error().Within("a key's time ");
  key.time = *time;
  const detail::Json& v = k[1];
  if (property == Property::kSprite) {
    if (!v.is_string()) return Error{"a sprite key's value must be a sprite path", ErrorKind::kDamaged};
    key.sprite = v.get<std::string>();
  } else if (property == Property::kVisible) {
    if (!v.is_boolean()) return Error{"a visible key's value must be true or false", ErrorKind::kDamaged};
    // Visibility shares the numeric field, as 1 or 0.
    key.value = v.get<bool>() ? 1.0f : 0.0f;
  } else {
    if (!v.is_number())
      return Error{"a " + std::string(PropertyName(property)) + " key's value must be a number",
                   ErrorKind::kDamaged};
    auto value = detail::FloatOf(v);
    if (!value) return value.error().Within("a key's value ");
    key.value = *value;
  }
  return key;
}

Result<Track> TrackFromJson(const detail::Json& t, size_t index) {
  std::string where = "track " + std::to_string(index) + ": ";
  if (!t.is_object()) return Error{where + "must be an object", ErrorKind::kDamaged};
  // A missing target becomes "", which stands for the root itself.
  auto target = detail::String(t, "target", "");
  if (!target) return target.error().Within(where);
  auto propertyName = detail::RequiredString(t, "property");
  if (!propertyName) return propertyName.error().Within(where);
  auto property = PropertyFromName(*propertyName);
  if (!property) return Error{where + "unknown property \"" + *propertyName + "\"", ErrorKind::kDamaged};
  auto interpolation = detail::String(t, "interpolation", "linear");
  if (!interpolation) return interpolation.error().Within(where);
  Track track;
  track.target = *target;
  track.property = *property;
  // A discrete property is stepped even when the JSON says "linear".
  if (*interpolation == "stepped" || IsDiscrete(*property)) {
    track.interpolation = Interpolation::kStepped;
  } else if (*interpolation != "linear") {
    return Error{where + "interpolation must be \"linear\" or \"stepped\"", ErrorKind::kDamaged};
  }
  auto keys = t.find("keys");
  if (keys == t.end() || !keys->is_array() || keys->empty())
    return Error{where + "needs at least one key", ErrorKind::kDamaged};
  for (const auto& k : *keys) {
    auto key = KeyFromJson(k, *property);
    if (!key) return key.error().Within(where);
    // KeyIndexAt searches by halves, which needs times in order. Equal times pass and make a jump:
    // after keys [1, 0] and [1, 5], the value at time 1 is 5.
    if (!track.keys.empty() && key->time < track.keys.back().time) {
      return Error{where + "keys must be in time order", ErrorKind::kDamaged};
    }
    track.keys.push_back(std::move(*key));
  }
  return track;
}

Result<Event> EventFromJson(const detail::Json& e, size_t index) {
  std::string where = "event " + std::to_string(index) + ": ";
  if (!e.is_object()) return Error{where + "must be an object", ErrorKind::kDamaged};
  Event event;
  // The default of -1 lets a missing time fail the same test as a negative one.
  auto time = detail::Number(e, "time", -1);
  if (!time || *time < 0) return Error{where + "needs a \"time\" of 0 or more", ErrorKind::kDamaged};
  auto name = detail::RequiredString(e, "name");
  if (!name) return name.error().Within(where);
  event.time = *time;
  event.name = *name;
  if (auto arg = e.find("int"); arg != e.end()) {
    // The range is compared as a double before the conversion to int, so 3000000000 is refused
    // rather than cut down to fit.
    const bool whole = arg->is_number_integer() && arg->get<double>() >= std::numeric_limits<int>::min() &&
                       arg->get<double>() <= std::numeric_limits<int>::max();
    if (!whole) return Error{where + "\"int\" must be a whole number", ErrorKind::kDamaged};
    event.argument = arg->get<int>();
  }
  return event;
}

}  // namespace

std::optional<Property> PropertyFromName(std::string_view name) {
  for (auto [p, n] : kPropertyNames) {
    if (n == name) return p;
  }
  return std::nullopt;
}

std::string_view PropertyName(Property p) {
  for (auto [q, n] : kPropertyNames) {
    if (q == p) return n;
  }
  return "?";
}

// Holds the first value before the first key and the last value after the last key, and blends
// linearly in between. With keys [0, 10] and [2, 20], time 0.5 gives u = 0.25 and the value 12.5.
float SampleNumber(const Track& track, float time) {
  size_t i = KeyIndexAt(track, time);
  const Key& a = track.keys[i];
  if (track.interpolation == Interpolation::kStepped || i + 1 >= track.keys.size() || time <= a.time) {
    return a.value;
  }
  const Key& b = track.keys[i + 1];
  float span = b.time - a.time;
  if (span <= 0) return b.value;
  float u = (time - a.time) / span;
  return a.value + (b.value - a.value) * u;
}

// The reference points into the track's own keys, so it holds only while they stay in place.
const Key& SampleKey(const Track& track, float time) {
  return track.keys[KeyIndexAt(track, time)];
}

namespace detail {

Result<Clip> ClipFromJson(const Json& value) {
  if (!value.is_object()) return Error{"a clip must be a JSON object", ErrorKind::kDamaged};
  Clip clip;
  // A missing duration reads as -1 and is refused along with 0 and negative ones.
  AK_TRY(duration, Number(value, "duration", -1));
  if (duration <= 0) return Error{"\"duration\" must be a number above 0", ErrorKind::kDamaged};
  clip.duration = duration;
  // Tracks and events are both optional, so a clip may be nothing but a duration.
  if (auto tracks = value.find("tracks"); tracks != value.end()) {
    if (!tracks->is_array()) return Error{"\"tracks\" must be an array", ErrorKind::kDamaged};
    for (size_t i = 0; i < tracks->size(); ++i) {
      AK_TRY(track, TrackFromJson((*tracks)[i], i));
      clip.tracks.push_back(std::move(track));
    }
  }
  if (auto events = value.find("events"); events != value.end()) {
    if (!events->is_array()) return Error{"\"events\" must be an array", ErrorKind::kDamaged};
    for (size_t i = 0; i < events->size(); ++i) {
      AK_TRY(event, EventFromJson((*events)[i], i));
      clip.events.push_back(std::move(event));
    }
    // Unlike keys, events may be written in any order. The sort is stable, so events at the same
    // time keep the order they have in the JSON.
    std::stable_sort(clip.events.begin(), clip.events.end(),
                     [](const Event& a, const Event& b) { return a.time < b.time; });
  }
  return clip;
}

}  // namespace detail

Result<Clip> ParseClip(std::string_view text) {
  AK_TRY(json, detail::ParseJson(text));
  return detail::ClipFromJson(json);
}

}  // namespace ak::anim
