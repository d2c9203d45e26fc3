/*
 * Plays cues on one shared source and drops a cue that already started less than kSameCueGap
 * seconds ago. Different cues do not block each other.
 */
#include "stage/stage_sounds.h"

#include <algorithm>

namespace ak {

namespace {
constexpr double kSameCueGap = 0.06;
}  // namespace

void StageSounds::Play(std::string_view path, float volumeScale) {
  if (Ref<StageSounds> sounds = Instance()) sounds->PlayCue(path, volumeScale);
}

void StageSounds::OnFirstFrame() {
  source_ = object().GetComponent<AudioSource>();
}

void StageSounds::PlayCue(std::string_view path, float volumeScale) {
  // A cue can be asked for before this component's first frame, so the source is also looked up
  // here.
  if (!source_) source_ = object().GetComponent<AudioSource>();
  if (!source_) return;
  const double now = Engine::Current().clock().Time();
  // A hit started at 1.00 silences another at 1.04 but not one at 1.08. Dropped repeats are not
  // recorded, so they do not lengthen the gap.
  std::erase_if(recent_, [now](const Started& s) { return now - s.at >= kSameCueGap; });
  if (std::any_of(recent_.begin(), recent_.end(), [path](const Started& s) { return s.path == path; }))
    return;
  recent_.push_back({std::string(path), now});
  source_->PlayOneShot(path, audioVolume * volumeScale);
}

}  // namespace ak
