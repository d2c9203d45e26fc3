#pragma once
// Holds a window's frames to their period by the wall clock.
#include <chrono>
#include <thread>

namespace ak {

class FramePacer {
 public:
  using Clock = std::chrono::steady_clock;

  explicit FramePacer(Clock::time_point start = Clock::now()) : next_(start) {}

  // When the frame after one of `period` starts: a period after the last one, but never
  // earlier than `now`. After a stall (a slow frame, a dragged window, a stopped process) the
  // frames it missed are dropped rather than run back to back to catch up.
  Clock::time_point Next(Clock::duration period, Clock::time_point now) {
    next_ += period;
    if (next_ < now) next_ = now;
    return next_;
  }

  // Counts the frames from `now` on, after time the window's frames were not paced by this.
  void Restart(Clock::time_point now = Clock::now()) { next_ = now; }

  // Sleeps until the next frame is due.
  void Wait(Clock::duration period) { std::this_thread::sleep_until(Next(period, Clock::now())); }

 private:
  Clock::time_point next_;
};

}  // namespace ak
