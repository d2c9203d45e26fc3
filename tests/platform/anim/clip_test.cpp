// Sampling of keyed tracks and the passes of a playhead over a clip's events.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "platform/anim/clip.h"
#include "platform/anim/playhead.h"

namespace ak::anim {
namespace {

// The keys rise from 0 to 10, fall to 4, then jump to 8 at the same time, 2. The order of the last
// two matters: the fall heads for the first of them, and from time 2 on the second counts.
Track Numbers(Interpolation interpolation) {
  Track t;
  t.property = Property::kX;
  t.interpolation = interpolation;
  t.keys = {{0.0f, 0.0f, ""}, {1.0f, 10.0f, ""}, {2.0f, 4.0f, ""}, {2.0f, 8.0f, ""}};
  return t;
}

struct SampleCase {
  Interpolation interpolation;
  float time;
  float expected;
};

class SampleTest : public ::testing::TestWithParam<SampleCase> {};

TEST_P(SampleTest, ValueAtTime) {
  const SampleCase& c = GetParam();
  EXPECT_FLOAT_EQ(SampleNumber(Numbers(c.interpolation), c.time), c.expected);
}

// Linear at 1.5 is halfway from 10 to 4, so 7; heading for the 8 instead would give 9. Stepped at
// 0.99 is still 0, where a linear blend would give 9.9.
INSTANTIATE_TEST_SUITE_P(
    Keys, SampleTest,
    ::testing::Values(SampleCase{Interpolation::kLinear, -1.0f, 0.0f},   // before the first key
                      SampleCase{Interpolation::kLinear, 0.0f, 0.0f},    // on a key
                      SampleCase{Interpolation::kLinear, 0.25f, 2.5f},   // between
                      SampleCase{Interpolation::kLinear, 1.5f, 7.0f},    // falling
                      SampleCase{Interpolation::kLinear, 2.0f, 8.0f},    // two keys at one time
                      SampleCase{Interpolation::kLinear, 9.0f, 8.0f},    // after the last
                      SampleCase{Interpolation::kStepped, 0.99f, 0.0f},  // holds
                      SampleCase{Interpolation::kStepped, 1.0f, 10.0f},  // jumps on the key
                      SampleCase{Interpolation::kStepped, 1.5f, 10.0f}));

// The first key is at 0.2, so time 0 lies before it and still shows "A": there is no moment
// without a sprite.
TEST(SampleKeyTest, SpriteSwapsHoldUntilTheNextKey) {
  Track t;
  t.property = Property::kSprite;
  t.interpolation = Interpolation::kStepped;
  t.keys = {{0.2f, 0, "A"}, {0.6f, 0, "B"}};
  EXPECT_EQ(SampleKey(t, 0.0f).sprite, "A");
  EXPECT_EQ(SampleKey(t, 0.59f).sprite, "A");
  EXPECT_EQ(SampleKey(t, 0.6f).sprite, "B");
  EXPECT_EQ(SampleKey(t, 5.0f).sprite, "B");
}

// Events sit on both edges of the clip, so when it loops the "end" of one pass and the "start" of
// the next fall on the same moment and both must fire, in that order.
std::shared_ptr<const Clip> EventClip() {
  auto clip = std::make_shared<Clip>();
  clip->duration = 1;
  clip->events = {{0.0f, "start", std::nullopt}, {0.5f, "mid", 5}, {1.0f, "end", std::nullopt}};
  return clip;
}

// Takes the playhead by reference, so a test can check its time and passes after the steps.
std::vector<std::string> Play(Playhead& p, const std::vector<float>& steps) {
  std::vector<std::string> fired;
  for (float dt : steps) p.Advance(dt, [&](const Event& e) { fired.push_back(e.name); });
  return fired;
}

TEST(PlayheadTest, LoopingFiresEveryEventOncePerPassAcrossOneLargeStep) {
  Playhead p(EventClip(), true);
  // 2.25 s is two whole passes and a quarter of a third: the third has fired "start" but has not
  // reached "mid" at 0.5.
  EXPECT_EQ(Play(p, {2.25f}),
            (std::vector<std::string>{"start", "mid", "end", "start", "mid", "end", "start"}));
  EXPECT_FLOAT_EQ(p.Time(), 0.25f);
  // Counts finished passes only; the third is still under way.
  EXPECT_EQ(p.PassesDone(), 2);
  EXPECT_FALSE(p.Done());
}

TEST(PlayheadTest, SmallStepsFireTheSameAsOneLargeStep) {
  Playhead p(EventClip(), true);
  // 0.25 is exact in binary, so steps land right on 0.5 and 1.0. An event on the border of two
  // steps must fire in one of them, not in both or neither.
  std::vector<float> steps(9, 0.25f);  // 2.25 s
  EXPECT_EQ(Play(p, steps),
            (std::vector<std::string>{"start", "mid", "end", "start", "mid", "end", "start"}));
}

TEST(PlayheadTest, NotLoopingEndsOnceAndHoldsTheLastPose) {
  Playhead p(EventClip(), false);
  // The first step fires "start", the second runs past the end and fires the other two, and the
  // third finds the clip done and fires nothing.
  EXPECT_EQ(Play(p, {0.4f, 5.0f, 1.0f}), (std::vector<std::string>{"start", "mid", "end"}));
  EXPECT_TRUE(p.Done());
  EXPECT_FLOAT_EQ(p.Time(), 1.0f);
}

TEST(PlayheadTest, StoppingAtThePassEndHandsBackTheRest) {
  Playhead p(EventClip(), true);
  std::vector<std::string> fired;
  // The last argument stops a looping playhead at the end of its pass. Of 1.3 s it uses 1.0 and
  // returns 0.3, and the next pass's "start" does not fire.
  float left = p.Advance(
      1.3f, [&](const Event& e) { fired.push_back(e.name); }, true);
  EXPECT_NEAR(left, 0.3f, 1e-5f);
  EXPECT_EQ(fired, (std::vector<std::string>{"start", "mid", "end"}));
  // Already wound back to the start, not left at the clip's end as when not looping.
  EXPECT_FLOAT_EQ(p.Time(), 0.0f);
}

// The text lists "B" at 1.5 before "A" at 0.5, so the order checked below comes from the parser. A
// track without a target gets an empty one, and an event without "int" has no argument, which
// differs from 0.
TEST(ParseClipTest, ReadsTracksAndSortsEventsByTime) {
  auto clip = ParseClip(R"({"duration": 2, "tracks": [
      {"target": "Arm", "property": "rotation", "interpolation": "stepped", "keys": [[0, 1], [1, 2]]},
      {"property": "visible", "keys": [[0, false]]}],
    "events": [{"time": 1.5, "name": "B"}, {"time": 0.5, "name": "A", "int": 3}]})");
  ASSERT_TRUE(clip.ok()) << clip.error().message;
  ASSERT_EQ(clip->tracks.size(), 2u);
  EXPECT_EQ(clip->tracks[0].target, "Arm");
  EXPECT_EQ(clip->tracks[0].interpolation, Interpolation::kStepped);
  EXPECT_EQ(clip->tracks[1].target, "");
  EXPECT_EQ(clip->tracks[1].interpolation, Interpolation::kStepped);  // visibility never blends
  ASSERT_EQ(clip->events.size(), 2u);
  EXPECT_EQ(clip->events[0].name, "A");
  EXPECT_EQ(clip->events[0].argument, 3);
  EXPECT_FALSE(clip->events[1].argument.has_value());
}

}  // namespace
}  // namespace ak::anim
