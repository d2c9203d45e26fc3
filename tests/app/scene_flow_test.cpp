// Changes of scene through the loading scene, as the title, the ready scene and the stage
// make them.
#include <gtest/gtest.h>

#include "app/load_controller.h"
#include "app/object_names.h"
#include "app/system_controller.h"
#include "data/data_controller.h"
#include "platform/ui/slider.h"
#include "scenes/scene_builders.h"
#include "tests/support/test_engine.h"

namespace ak {
namespace {

// Leaves its scene on its first frame, as a scene's button would.
class Leaver : public Component {
 public:
  // Set by the scene's builder after AddComponent, in time for the first frame that reads it.
  std::string target;

 protected:
  void OnFirstFrame() override {
    Ref<SystemController> system = SystemController::Instance();
    // The target is stored before the change begins, because SceneChange is given only "Loading";
    // the loading scene takes its next destination from targetScene.
    system->targetScene = target;
    system->SceneChange("Loading");
  }
};

// Registers four small scenes on the test engine. Origin makes the system object and leaves by
// itself, Loading is the real loading scene with a listener on its slider, and Target and Title
// hold only a marker that shows they were built.
class SceneFlow : public test::TestEngine {
 protected:
  SceneFlow() {
    engine.scenes().Register("Origin", {[](Engine& e) {
                               ObjectRef system = e.CreateObject(kGameSystemObject);
                               system->AddComponent<SystemController>();
                               system->AddComponent<DataController>();
                               e.CreateObject("OriginLeaver")->AddComponent<Leaver>()->target = "Target";
                             }});
    engine.scenes().Register(
        "Loading", {[this](Engine& e) {
          BuildLoadingScene(e);
          e.Find("LoadingSlider")->GetComponent<ui::Slider>()->AddValueListener([this](float v) {
            shown.push_back(v);
          });
        }});
    engine.scenes().Register("Target", {[](Engine& e) { e.CreateObject("TargetMarker"); }});
    engine.scenes().Register("Title", {[](Engine& e) { e.CreateObject("TitleMarker"); }});
  }

  // Waits until the scene is active and no sequence is still running. The name alone is not
  // enough: when Target is loaded again from Target, it is active from the start. The limit makes
  // a stuck change fail in the checks that follow instead of looping forever.
  void StepUntilActive(const std::string& scene, int limit = 60) {
    for (int i = 0; i < limit && !(engine.scenes().ActiveName() == scene && engine.SequenceCount() == 0); ++i)
      Step();
  }

  // The values the loading slider announced, in order. The second leg reports 0, 0.3, 0.6, 0.9 and
  // 0.9, but only 0.3, 0.6 and 1 are expected here: the slider starts at 0, and the repeated 0.9
  // leaves it at full.
  std::vector<float> shown;
};

TEST_F(SceneFlow, APassageLoadsTheLoadingSceneThenTheTargetAndShowsProgressOnlyInTheSecondLeg) {
  ASSERT_TRUE(engine.scenes().LoadNow("Origin"));
  StepUntilActive("Target");
  ASSERT_EQ(engine.scenes().ActiveName(), "Target");
  // The log holds both legs in exact order. Each progress line is followed by the name of the
  // scene being left, Origin in the first leg and Loading in the second, so a change in wording,
  // order or number of reports fails here.
  EXPECT_EQ(Messages(), (std::vector<std::string>{"Target Scene: Loading",
                                                  "Loading: 0",
                                                  "Origin",
                                                  "Loading: 0.3",
                                                  "Origin",
                                                  "Loading: 0.6",
                                                  "Origin",
                                                  "Loading: 0.9",
                                                  "Origin",
                                                  "Loading: 0.9",
                                                  "Origin",
                                                  "Target Scene: Target",
                                                  "Target Scene: Target",
                                                  "Loading: 0",
                                                  "Loading",
                                                  "Loading: 0.3",
                                                  "Loading",
                                                  "Loading: 0.6",
                                                  "Loading",
                                                  "Loading: 0.9",
                                                  "Loading",
                                                  "Loading: 0.9",
                                                  "Loading"}));
  // 0.9 and above shows full; the first leg had no screen to show anything on.
  EXPECT_EQ(shown, (std::vector<float>{0.3f, 0.6f, 1.f}));
  EXPECT_TRUE(engine.Find("TargetMarker"));
  // The loading scene's objects must be gone once the target is active.
  EXPECT_FALSE(engine.Find("LoadingSlider"));
  // The changer and the data holder are the ones the first scene made.
  ASSERT_TRUE(SystemController::IsInitialized());
  // Origin is gone by now, so the system object it created must have outlived two scene changes.
  EXPECT_EQ(SystemController::Instance()->object().Name(), kGameSystemObject);
  EXPECT_TRUE(DataController::IsInitialized());
  EXPECT_EQ(SystemController::Instance()->targetScene, "Target");
  EXPECT_TRUE(Errors().empty());
}

TEST_F(SceneFlow, LoadingTheSameSceneAgainGivesFreshObjectsAndKeepsTheChanger) {
  ASSERT_TRUE(engine.scenes().LoadNow("Origin"));
  StepUntilActive("Target");
  Ref<SystemController> system = SystemController::Instance();
  // Both loads create a marker of the same name, so finding one by name cannot tell old from new.
  // This handle to the first marker can: it must turn empty when its scene goes.
  ObjectRef first = engine.Find("TargetMarker");
  system->targetScene = "Target";
  system->SceneChange("Loading");
  StepUntilActive("Target");
  EXPECT_FALSE(first) << "the old scene's objects are gone";
  EXPECT_TRUE(engine.Find("TargetMarker"));
  // Compares with the handle taken before the second passage, so a newly made controller would
  // fail even though it does the same work.
  EXPECT_EQ(SystemController::Instance(), system);
}

TEST_F(SceneFlow, TheLoadingControllerDoesNotRegisterAndIsFoundBySearch) {
  ASSERT_TRUE(engine.scenes().LoadNow("Loading"));
  // Asked before Instance() is called, so that the lookup itself cannot influence the answer.
  EXPECT_FALSE(LoadController::IsInitialized());
  Ref<LoadController> found = LoadController::Instance();
  ASSERT_TRUE(found);
  EXPECT_TRUE(found->loadingSlider);
  EXPECT_FLOAT_EQ(found->loadingSlider->Min(), 0);
  EXPECT_FLOAT_EQ(found->loadingSlider->Max(), 1);
}

TEST_F(SceneFlow, TheSliderShowsFullFromNinetyPercent) {
  ASSERT_TRUE(engine.scenes().LoadNow("Loading"));
  Ref<LoadController> screen = LoadController::Instance();
  ASSERT_TRUE(screen);
  // Pairs of the value set and the value shown, with cases close to both sides of the threshold.
  // 0.89 stays as it is, while 0.9 and 0.95 show 1. As a float, 0.9f lies slightly below the
  // double 0.9, so a threshold compared in double would fail this case.
  const std::pair<float, float> cases[] = {{0, 0}, {0.5f, 0.5f}, {0.89f, 0.89f}, {0.9f, 1}, {0.95f, 1}};
  for (auto [value, shows] : cases) {
    screen->SetLoadingValue(value);
    EXPECT_FLOAT_EQ(screen->loadingSlider->Value(), shows) << value;
  }
}

TEST_F(SceneFlow, ALoadingSceneWithNoTargetSaysSoAndOpensTheTitle) {
  // Loading is opened directly, without Origin and its Leaver, so nothing has named a target.
  ASSERT_TRUE(engine.scenes().LoadNow("Loading"));
  StepUntilActive("Title");
  EXPECT_EQ(engine.scenes().ActiveName(), "Title");
  EXPECT_TRUE(engine.Find("TitleMarker"));
  // The whole list is compared, so the missing target must be reported exactly once and the
  // fallback must cause no further error.
  EXPECT_EQ(
      Errors(),
      (std::vector<std::string>{"Loading: no target scene is set; going to the title scene \"Title\""}));
}

}  // namespace
}  // namespace ak
