// Scenes by name, loaded over several frames, with objects kept across loads.
#include <gtest/gtest.h>

#include "tests/support/test_engine.h"

namespace ak {
namespace {

// Both hooks write the owner's name, so the order in which hooks run across several objects can be
// read from the captured messages alone.
struct SceneProbe : Component {
  void OnFirstFrame() override { LogInfo(object().Name() + ".first"); }
  void OnFrame() override { LogInfo(object().Name() + ".frame"); }
};

class ScenesTest : public test::TestEngine {
 protected:
  ScenesTest() {
    // One object of this scene is marked to be kept and one is not, so a later load shows both
    // outcomes from a single starting point.
    engine.scenes().Register("Title", {[](Engine& e) {
                               ObjectRef system = e.CreateObject("System");
                               e.scenes().KeepAcrossLoads(system);
                               e.CreateObject("TitleOnly");
                             }});
    engine.scenes().Register("Stage", {[](Engine& e) {
                               e.CreateObject("A")->AddComponent<SceneProbe>();
                               e.CreateObject("B")->AddComponent<SceneProbe>();
                             }});
  }
};

TEST_F(ScenesTest, ALoadTakesSeveralFramesThenReplacesAllButKeptObjects) {
  ASSERT_TRUE(engine.scenes().LoadNow("Title").ok());
  ObjectRef system = engine.Find("System");
  ObjectRef titleOnly = engine.Find("TitleOnly");
  Async<bool> load = engine.scenes().LoadAsync("Stage");
  std::vector<float> progress;
  while (!load.Done()) {
    // Progress is sampled before each Step, so the 3 samples demanded below mean that the load
    // took at least three frames. The old scene must stay the active one in all of them.
    progress.push_back(load.Progress());
    EXPECT_EQ(engine.scenes().ActiveName(), "Title");
    Step();
  }
  EXPECT_GE(progress.size(), 3u);
  EXPECT_TRUE(std::is_sorted(progress.begin(), progress.end()));
  EXPECT_LT(progress.back(), 1.0f);
  EXPECT_TRUE(load.Value());
  EXPECT_EQ(engine.scenes().ActiveName(), "Stage");
  // Both references were taken before the load. One to a removed object compares equal to null, so
  // no new lookup by name is needed here.
  EXPECT_NE(system, nullptr);
  EXPECT_EQ(titleOnly, nullptr);
  EXPECT_NE(engine.Find("A"), nullptr);
}

TEST_F(ScenesTest, EveryFirstFrameSetUpOfANewSceneRunsBeforeAnyOfItsPerFrameCalls) {
  ASSERT_TRUE(engine.scenes().LoadNow("Stage").ok());
  Step();
  EXPECT_EQ(Messages(), (std::vector<std::string>{"A.first", "B.first", "A.frame", "B.frame"}));
}

TEST_F(ScenesTest, AnUnknownSceneIsAnErrorAndLoadsNothing) {
  ASSERT_TRUE(engine.scenes().LoadNow("Title").ok());
  // A failed load is already done when the call returns, with the value false and no Step needed.
  // The error list is compared before LoadNow is tried, so this test fixes only what LoadAsync
  // logs.
  Async<bool> load = engine.scenes().LoadAsync("Nowhere");
  EXPECT_TRUE(load.Done());
  EXPECT_FALSE(load.Value());
  EXPECT_EQ(Errors(), (std::vector<std::string>{"Scene \"Nowhere\" does not exist"}));
  EXPECT_FALSE(engine.scenes().LoadNow("Nowhere").ok());
  EXPECT_EQ(engine.scenes().ActiveName(), "Title");
}

TEST_F(ScenesTest, QuitIsRequestedNotImmediate) {
  EXPECT_FALSE(engine.QuitRequested());
  engine.Quit();
  EXPECT_TRUE(engine.QuitRequested());
}

}  // namespace
}  // namespace ak
