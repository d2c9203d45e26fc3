// A window's frames by the wall clock: on time they keep their period; after a stall the next
// frame is never earlier than now, so the missed ones are not run back to back.
#include "platform/core/frame_pacer.h"

#include <gtest/gtest.h>

#include <chrono>

namespace ak {
namespace {

using namespace std::chrono_literals;
using Clock = FramePacer::Clock;

TEST(FramePacer, KeepsThePeriodWhileOnTimeAndDropsWhatAStallMissed) {
  const Clock::time_point start{};
  const auto period = std::chrono::duration_cast<Clock::duration>(16667us);
  FramePacer pacer(start);
  // Frames that take less than their period start a period apart, whatever each took.
  EXPECT_EQ(pacer.Next(period, start + 3ms), start + period);
  EXPECT_EQ(pacer.Next(period, start + period + 15ms), start + 2 * period);
  // A stall of a second: the next frame starts now, not sixty periods in the past.
  const auto afterStall = start + 2 * period + 1s;
  EXPECT_EQ(pacer.Next(period, afterStall), afterStall);
  // And the frames after it keep the period from there, one at a time.
  EXPECT_EQ(pacer.Next(period, afterStall + 2ms), afterStall + period);
  EXPECT_EQ(pacer.Next(period, afterStall + period + 1ms), afterStall + 2 * period);
  // A frame just late by a little also starts now: never earlier than now.
  const auto late = afterStall + 3 * period + 1us;
  EXPECT_EQ(pacer.Next(period, late), late);
}

TEST(FramePacer, WaitsUntilTheNextFrameOnTheWallClock) {
  const auto before = Clock::now();
  FramePacer pacer(before);
  pacer.Wait(std::chrono::duration_cast<Clock::duration>(5ms));
  EXPECT_GE(Clock::now() - before, 5ms);
}

}  // namespace
}  // namespace ak
