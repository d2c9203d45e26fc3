// The clock a replay relies on: a window's frame times in whole quanta that never drift from
// the real time, and frames given their times adding up exactly as a window's do.
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <thread>

#include "platform/core/clock.h"

namespace ak {
namespace {

TEST(Clock, AWindowsFramesTakeWholeQuantaAndKeepUpWithRealTime) {
  Clock clock;
  clock.UseRealTime();
  clock.BeginFrame();
  const auto start = std::chrono::steady_clock::now();
  double sum = 0;
  for (int i = 0; i < 20; ++i) {
    std::this_thread::sleep_for(std::chrono::microseconds(1234 + 517 * i));
    clock.BeginFrame();
    const double ticks = std::round(clock.DeltaTime() / Clock::kRealTimeQuantum);
    EXPECT_EQ(ticks * Clock::kRealTimeQuantum, clock.DeltaTime()) << i;
    sum += clock.DeltaTime();
  }
  const double real = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  // The remainders are carried: after twenty frames the game is within one quantum of real time.
  EXPECT_NEAR(sum, real, Clock::kRealTimeQuantum + 2e-4);
  EXPECT_EQ(clock.Time(), sum);
}

TEST(Clock, GivenFrameTimesAddUpAsAWindowsDoAndResumeCarriesOn) {
  Clock clock;
  clock.UseGivenFrameTimes();
  clock.Resume(100, 2.5, 0.015);
  double expected = 2.5;
  for (double dt : {0.0167, 0.0042, 0.1, 0.0}) {
    clock.SetNextFrameTime(dt);
    clock.BeginFrame();
    expected += dt;
    EXPECT_EQ(clock.DeltaTime(), dt);
    EXPECT_EQ(clock.Time(), expected);
  }
  EXPECT_EQ(clock.Frame(), 104);
  // 0.015 owed plus 0.1209 of frames: six steps of 0.02, 0.0159 still owed.
  EXPECT_EQ(clock.TakePhysicsSteps(), 6);
  EXPECT_NEAR(clock.PhysicsDebt(), 0.0159, 1e-9);
}

}  // namespace
}  // namespace ak
