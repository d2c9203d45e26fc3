#pragma once
// When a watched run's next frame is due in real time: each recorded frame is shown for its
// own time step divided by the speed, none while paused. Headless there is no real time to
// keep: a frame is due whenever the playback is not paused.
#include <chrono>

namespace ak {

class PlaybackPace {
 public:
  using Clock = std::chrono::steady_clock;

  explicit PlaybackPace(bool realTime = true) : realTime_(realTime) {}

  void Start(Clock::time_point now) { next_ = now; }
  bool Due(Clock::time_point now) const { return !paused_ && (!realTime_ || now >= next_); }
  // A frame of `dt` recorded seconds has run.
  void Ran(double dt) {
    next_ += std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(dt / speed_));
  }
  // When to look again: the next frame's time, or a display frame's while paused.
  Clock::time_point Next(Clock::time_point now) const {
    return paused_ ? now + std::chrono::microseconds(16667) : next_;
  }
  void SetPaused(bool paused, Clock::time_point now) {
    // The time paused is not made up for once the run goes on.
    if (paused_ && !paused) next_ = now;
    paused_ = paused;
  }
  bool Paused() const { return paused_; }
  void SetSpeed(int speed, Clock::time_point now) {
    // From now on at the new speed: what was due stays due, no later frame is rushed.
    if (next_ > now) next_ = now;
    speed_ = speed;
  }
  int Speed() const { return speed_; }

 private:
  bool realTime_;
  bool paused_ = false;
  int speed_ = 1;
  Clock::time_point next_{};
};

}  // namespace ak
