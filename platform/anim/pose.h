#pragma once
// A rig's pose at one moment: each bone's local transform and each slot's visibility and
// part, from the rest pose with the playing animations laid over it in track order.
#include <cstdint>
#include <string>
#include <vector>

#include "platform/anim/playhead.h"
#include "platform/anim/rig.h"

namespace ak::anim {

struct BonePose {
  Vec2 position;
  float rotation = 0;
  Vec2 scale{1, 1};
};

struct SlotPose {
  bool visible = true;
  const std::string* sprite = nullptr;  // points into the rig or a clip, both outlive the pose
};

struct Pose {
  std::vector<BonePose> bones;
  std::vector<SlotPose> slots;
};

// Keys are relative to the rest pose (translation and rotation add, scale multiplies); a
// later playhead replaces what an earlier one set on the same bone property. With `step`
// above 0, clip time is taken down to a whole number of steps (see StepOf).
void ComputePose(const Rig& rig, const std::vector<const Playhead*>& playing, Pose& pose, float step = 0);

// The step of clip time a playhead's pose is sampled at: its time taken down to whole
// steps, a finished clip at its very end (kEndStep) so it holds its last key exactly.
inline constexpr int64_t kEndStep = INT64_MAX;
int64_t StepOf(const Playhead& playhead, float step);
float SampledTime(const Playhead& playhead, float step);

// A bone's transform composed up to the rig's origin, for surfaces that place parts
// themselves rather than through scene objects.
struct Affine {
  float a = 1, b = 0, c = 0, d = 1, tx = 0, ty = 0;  // x' = a x + c y + tx, y' = b x + d y + ty
  Vec2 Apply(Vec2 p) const { return {a * p.x + c * p.y + tx, b * p.x + d * p.y + ty}; }
  static Affine Of(const BonePose& p);
  friend Affine operator*(const Affine& parent, const Affine& child);
};
std::vector<Affine> WorldTransforms(const Rig& rig, const Pose& pose);

}  // namespace ak::anim
