#include "platform/core/clock.h"

#include <algorithm>

namespace ak {

void Clock::BeginFrame() {
  if (frame_ == 0) {
    delta_ = IsFixed() ? fixed_ : kDefaultFrameTime;
    time_ = 0;
    last_ = std::chrono::steady_clock::now();
  } else if (IsFixed()) {
    delta_ = fixed_;
    // Multiplying instead of summing keeps long headless runs free of drift.
    time_ = static_cast<double>(frame_) * fixed_;
  } else {
    auto now = std::chrono::steady_clock::now();
    delta_ = std::min(kMaxFrameTime, std::chrono::duration<double>(now - last_).count());
    last_ = now;
    time_ += delta_;
  }
  ++frame_;
  physicsDebt_ += delta_;
}

int Clock::TakePhysicsSteps() {
  constexpr double kSlack = 1e-9;
  int steps = 0;
  while (physicsDebt_ + kSlack >= physicsStep_) {
    physicsDebt_ -= physicsStep_;
    ++steps;
  }
  return steps;
}

}  // namespace ak
