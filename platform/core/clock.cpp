#include "platform/core/clock.h"

#include <algorithm>
#include <cmath>

namespace ak {

void Clock::BeginFrame() {
  if (given_) {
    delta_ = next_;
    time_ = frame_ == 0 ? 0 : time_ + delta_;
  } else if (frame_ == 0) {
    delta_ = IsFixed() ? fixed_ : kDefaultFrameTime;
    time_ = 0;
    last_ = std::chrono::steady_clock::now();
  } else if (IsFixed()) {
    delta_ = fixed_;
    // Multiplying instead of summing keeps long headless runs free of drift.
    time_ = static_cast<double>(frame_) * fixed_;
  } else {
    // Whole quanta, the rest carried to the next frame, so a replay can hold each frame's
    // time exactly and rounding never drifts.
    auto now = std::chrono::steady_clock::now();
    int64_t ticks = std::llround(std::chrono::duration<double>(now - last_).count() / kRealTimeQuantum);
    constexpr auto kMaxTicks = static_cast<int64_t>(kMaxFrameTime / kRealTimeQuantum + 0.5);
    if (ticks > kMaxTicks) {
      ticks = kMaxTicks;
      last_ = now;
    } else {
      last_ += std::chrono::duration_cast<std::chrono::steady_clock::duration>(
          std::chrono::duration<double>(static_cast<double>(ticks) * kRealTimeQuantum));
    }
    delta_ = static_cast<double>(ticks) * kRealTimeQuantum;
    time_ += delta_;
  }
  ++frame_;
  physicsDebt_ += delta_;
  if (frameWall_) frameWallTime_ = time_;
}

double Clock::WallTime() const {
  if (frameWall_) return frameWallTime_;
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - made_).count();
}

int Clock::TakePhysicsSteps() {
  int steps = 0;
  while (physicsDebt_ + kPhysicsSlack >= physicsStep_) {
    physicsDebt_ -= physicsStep_;
    ++steps;
  }
  return steps;
}

}  // namespace ak
