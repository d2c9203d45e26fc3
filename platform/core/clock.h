#pragma once
// Game time. Headless runs use a fixed frame time so they are deterministic and as fast as
// the CPU allows; windowed runs follow the real clock.
#include <chrono>
#include <cstdint>

namespace ak {

class Clock {
 public:
  static constexpr double kDefaultFrameTime = 1.0 / 60.0;
  static constexpr double kDefaultPhysicsStep = 0.02;
  // A step is taken when the time owed is this close to it, so what is owed after the steps
  // lies in [-kPhysicsSlack, step - kPhysicsSlack).
  static constexpr double kPhysicsSlack = 1e-9;
  // A stall (a debugger, a slow load) must not make the next frame simulate seconds at once.
  static constexpr double kMaxFrameTime = 0.1;

  void UseFixedFrameTime(double seconds) { fixed_ = seconds; }
  void UseRealTime() {
    fixed_ = 0;
    given_ = false;
  }
  // Each frame takes the time SetNextFrameTime gave it, added up as real time is (a replay's
  // playback of a windowed run).
  void UseGivenFrameTimes() {
    fixed_ = 0;
    given_ = true;
  }
  void SetNextFrameTime(double seconds) { next_ = seconds; }
  // Real time is counted in these steps, so a replay can give each frame its time exactly.
  static constexpr double kRealTimeQuantum = 1e-4;
  bool IsFixed() const { return fixed_ > 0; }
  double FixedFrameTime() const { return fixed_; }
  void SetPhysicsStep(double seconds) { physicsStep_ = seconds; }
  double PhysicsStep() const { return physicsStep_; }

  // Starts a new frame: advances the frame counter and the time.
  void BeginFrame();
  // How many physics steps are due in this frame. A step within kPhysicsSlack of due is taken,
  // so the time owed may be that much below zero.
  int TakePhysicsSteps();

  // Carries on from a recorded moment: the frame, the game time and the physics time owed.
  void Resume(int64_t frame, double time, double physicsDebt) {
    frame_ = frame;
    time_ = time;
    physicsDebt_ = physicsDebt;
  }
  double PhysicsDebt() const { return physicsDebt_; }

  // Seconds on the wall clock since the clock was made, headless too: what waits on the
  // outside world counts in these.
  double WallTime() const;
  // Tests: the wall clock reads the game time, so a test of a back-off steps through it as
  // fast as it steps frames.
  void UseFrameWallTime() { frameWall_ = true; }

  int64_t Frame() const { return frame_; }
  // Game seconds at the start of the current frame; 0 in the first frame.
  double Time() const { return time_; }
  // Seconds covered by the current frame.
  double DeltaTime() const { return delta_; }

 private:
  double fixed_ = 0;
  bool given_ = false;
  double next_ = kDefaultFrameTime;
  double physicsStep_ = kDefaultPhysicsStep;
  int64_t frame_ = 0;
  double time_ = 0;
  double delta_ = 0;
  double physicsDebt_ = 0;
  std::chrono::steady_clock::time_point last_{};
  std::chrono::steady_clock::time_point made_ = std::chrono::steady_clock::now();
  bool frameWall_ = false;
  double frameWallTime_ = 0;
};

}  // namespace ak
