/*
 * Turns a rig and its playheads into a pose, and composes a pose into transforms relative to the
 * rig's origin. ComputePose starts from the rest pose on every call and lays the playheads' tracks
 * over it in the order given. WorldTransforms expects a pose computed for the same rig, since it
 * reads one entry per bone without checking sizes. StepOf and SampledTime take clip time down to
 * whole steps, so nearby times give the same pose.
 */
#include "platform/anim/pose.h"

#include <cmath>
#include <numbers>

namespace ak::anim {

// Divides by `step`, so it must be above 0; SampledTime tests that before calling.
int64_t StepOf(const Playhead& playhead, float step) {
  if (playhead.Done()) return kEndStep;
  // A hair over, so a time that is a whole number of steps in decimal (0.3 s at 20 a
  // second) is not taken down a step by its binary rounding.
  return static_cast<int64_t>(std::floor(playhead.Time() / step + 1e-3f));
}

// With a step of 0.05, a time of 0.32 is 6.4 steps, taken down to step 6 and sampled at 0.30. A
// finished clip skips the rounding and uses its full duration, which need not be a whole number of
// steps.
float SampledTime(const Playhead& playhead, float step) {
  if (step <= 0) return playhead.Time();
  int64_t s = StepOf(playhead, step);
  return s == kEndStep ? playhead.Time() : static_cast<float>(s) * step;
}

void ComputePose(const Rig& rig, const std::vector<const Playhead*>& playing, Pose& pose, float step) {
  pose.bones.resize(rig.bones.size());
  pose.slots.resize(rig.slots.size());
  // Every bone and slot is overwritten before any track is applied, so a Pose can be reused
  // between calls without values left over from the last one.
  for (size_t i = 0; i < rig.bones.size(); ++i) {
    const Bone& b = rig.bones[i];
    pose.bones[i] = {b.position, b.rotation, b.scale};
  }
  for (size_t i = 0; i < rig.slots.size(); ++i) {
    pose.slots[i] = {rig.slots[i].visible, &rig.slots[i].sprite};
  }
  for (const Playhead* p : playing) {
    const Clip* clip = p ? p->clip() : nullptr;
    if (!clip) continue;
    float t = SampledTime(*p, step);
    for (const Track& track : clip->tracks) {
      // Targets were resolved against the rig when it was read.
      if (IsTransform(track.property)) {
        int bi = track.targetIndex;
        // Tracks whose target was not resolved keep -1 and are skipped; the upper bound keeps an
        // index from reaching past this rig's bones.
        if (bi < 0 || static_cast<size_t>(bi) >= rig.bones.size()) continue;
        const Bone& rest = rig.bones[static_cast<size_t>(bi)];
        BonePose& bp = pose.bones[static_cast<size_t>(bi)];
        float v = SampleNumber(track, t);
        // Each case starts from the rest value, not from what `bp` already holds, so playheads do
        // not add up: with rest x 10, a track giving 3 and a later one giving 5 end at 15, not 18.
        switch (track.property) {
          case Property::kX:
            bp.position.x = rest.position.x + v;
            break;
          case Property::kY:
            bp.position.y = rest.position.y + v;
            break;
          case Property::kRotation:
            bp.rotation = rest.rotation + v;
            break;
          case Property::kScaleX:
            bp.scale.x = rest.scale.x * v;
            break;
          case Property::kScaleY:
            bp.scale.y = rest.scale.y * v;
            break;
          default:
            break;
        }
      } else {
        int si = track.targetIndex;
        if (si < 0 || static_cast<size_t>(si) >= rig.slots.size()) continue;
        const Key& key = SampleKey(track, t);
        SlotPose& sp = pose.slots[static_cast<size_t>(si)];
        if (track.property == Property::kVisible) {
          // Visibility is stored as 0 or 1, so the middle separates the two without an exact float
          // comparison.
          sp.visible = key.value > 0.5f;
        } else {
          sp.sprite = &key.sprite;
        }
      }
    }
  }
}

// Scales first, then rotates, then moves. A rotation of 90 degrees with scale (2, 3) gives a=0,
// b=2, c=-3, d=0, up to float rounding.
Affine Affine::Of(const BonePose& p) {
  float r = p.rotation * std::numbers::pi_v<float> / 180.0f;
  float cs = std::cos(r), sn = std::sin(r);
  return {cs * p.scale.x, sn * p.scale.x, -sn * p.scale.y, cs * p.scale.y, p.position.x, p.position.y};
}

// The product applies n first and then m, so the parent goes on the left. If m scales by 2 and
// moves x by 5, and n moves x by 3, the origin lands at 2 * 3 + 5 = 11.
Affine operator*(const Affine& m, const Affine& n) {
  return {m.a * n.a + m.c * n.b, m.b * n.a + m.d * n.b,          m.a * n.c + m.c * n.d,
          m.b * n.c + m.d * n.d, m.a * n.tx + m.c * n.ty + m.tx, m.b * n.tx + m.d * n.ty + m.ty};
}

std::vector<Affine> WorldTransforms(const Rig& rig, const Pose& pose) {
  std::vector<Affine> world(rig.bones.size());
  for (size_t i = 0; i < rig.bones.size(); ++i) {
    Affine local = Affine::Of(pose.bones[i]);
    int parent = rig.bones[i].parent;
    // Parents come first in a rig, so theirs is already composed.
    world[i] = parent < 0 ? local : world[static_cast<size_t>(parent)] * local;
  }
  return world;
}

}  // namespace ak::anim
