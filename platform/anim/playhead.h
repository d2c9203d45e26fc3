#pragma once
// Where a clip is playing, and which of its events a step of time passes. An event fires
// once for every pass of the playhead over its time, in time order, however large the step.
#include <memory>

#include "platform/anim/clip.h"

namespace ak::anim {

class Playhead {
 public:
  Playhead() = default;
  Playhead(std::shared_ptr<const Clip> clip, bool loop) : clip_(std::move(clip)), loop_(loop) {}

  const Clip* clip() const { return clip_.get(); }
  bool Loops() const { return loop_; }
  // Seconds into the current pass.
  float Time() const { return time_; }
  // A clip that does not loop holds its last pose once it is done.
  bool Done() const { return done_; }
  int PassesDone() const { return passes_; }

  // Moves the playhead by `dt` seconds, calling fire(event) for every event passed. With
  // `stopAtPassEnd` it stops where a pass ends and answers the seconds it did not use, so a
  // state that leaves at its clip's end hands the rest of the frame to the next one.
  template <class Fire>
  float Advance(float dt, Fire&& fire, bool stopAtPassEnd = false);

 private:
  // A pathologically short clip must not turn one frame into millions of passes.
  static constexpr int kMaxPassesPerStep = 64;

  std::shared_ptr<const Clip> clip_;
  bool loop_ = false;
  bool done_ = false;
  bool atPassStart_ = true;
  float time_ = 0;
  int passes_ = 0;
};

template <class Fire>
float Playhead::Advance(float dt, Fire&& fire, bool stopAtPassEnd) {
  if (!clip_ || done_ || dt <= 0) return 0;
  const Clip& clip = *clip_;
  for (int pass = 0; pass < kMaxPassesPerStep; ++pass) {
    float end = time_ + dt;
    bool passEnds = end >= clip.duration;
    // Events in (time_, end], and at 0 too when a pass starts; a pass that ends takes the
    // events written past the clip's duration as well.
    for (const Event& e : clip.events) {
      if (e.time < time_ || (e.time == time_ && !atPassStart_)) continue;
      if (!passEnds && e.time > end) break;
      fire(e);
    }
    atPassStart_ = false;
    if (!passEnds) {
      time_ = end;
      return 0;
    }
    dt = end - clip.duration;
    ++passes_;
    if (!loop_) {
      time_ = clip.duration;
      done_ = true;
      return dt;
    }
    time_ = 0;
    atPassStart_ = true;
    if (stopAtPassEnd) return dt;
    if (dt <= 0) return 0;
  }
  return 0;
}

}  // namespace ak::anim
