// Bad animation content: each case is one error line naming the path and the problem,
// the figure still shows something and the frames go on.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <string>

#include "platform/anim/animator.h"
#include "platform/anim/skeleton.h"
#include "platform/render/sprite_renderer.h"
#include "tests/platform/anim/anim_fixture.h"

namespace ak::test {
namespace {

using anim::Animator;
using anim::Skeleton;

// Files laid over the fixtures for one case, written at run time.
class Overlay {
 public:
  // Must run inside a running test, since current_test_info() is null outside one. A parameterized
  // test's name holds a slash, as in "OneErrorLineAndTheFiguresGoOn/MalformedRig", so each case
  // gets a subfolder of its own.
  explicit Overlay(const std::map<std::string, std::string>& files) {
    dir_ = std::filesystem::temp_directory_path() /
           ("ak_anim_" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()) + "_" +
            ::testing::UnitTest::GetInstance()->current_test_info()->name());
    // A key is a resource path without its extension: "Objects/Bad/Rig" is written to
    // Objects/Bad/Rig.json under dir_. With no files, as in MissingRig, nothing is written and
    // dir_ is not even created.
    for (const auto& [path, text] : files) {
      std::filesystem::path file = dir_ / (path + ".json");
      // An ofstream makes no folders. Without this the open would fail silently, and the case
      // would meet a missing resource instead of the bad text it wrote.
      std::filesystem::create_directories(file.parent_path());
      // The unnamed stream closes at the end of the statement, so the text is on disk before the
      // engine reads it.
      std::ofstream(file) << text;
    }
  }
  ~Overlay() {
    std::error_code ec;
    // The error_code form does not throw for a file system error, which would end the program from
    // a destructor. A folder that was never created is no error either.
    std::filesystem::remove_all(dir_, ec);
  }
  const std::filesystem::path& Dir() const { return dir_; }

 private:
  std::filesystem::path dir_;
};

struct BadCase {
  // Ends up in the test's name and so in the overlay's folder: it must be unique and made of
  // letters, digits or underscores.
  const char* name;
  std::map<std::string, std::string> files;
  // Picks the set-up. kRig makes a Skeleton alone and kController an Animator alone; kAnimation
  // makes a Skeleton and then asks it for an animation; kTrigger makes both and sets a trigger.
  enum { kRig, kController, kAnimation, kTrigger } use;
  const char* path;  // the rig or controller used; the animation or trigger asked for
  // Read only for kAnimation and kTrigger; the other cases leave it empty.
  const char* asked;
  // The whole log line, compared exactly, so a change to a message's wording must be made here
  // too.
  const char* error;
};

// AnimTest already brings in gtest's Test base, so the parameter comes through WithParamInterface;
// TestWithParam would add a second Test base.
class BadContentTest : public AnimTest, public ::testing::WithParamInterface<BadCase> {};

// A piece of JSON without its outer braces: a case puts "{" before it and its own slots or
// animations after it. As both bones are valid, the one error must come from what the case adds.
const char* kGoodBones = R"("bones": [{"name": "root"}, {"name": "arm", "parent": "root"}])";

// Builds a figure from the case's content, makes the request if there is one, runs a few frames,
// then checks the log and, where there is a skeleton, what is left to draw.
TEST_P(BadContentTest, OneErrorLineAndTheFiguresGoOn) {
  const BadCase& c = GetParam();
  // Has to outlive the frames below, as the engine looks for content in its folder. It must also
  // be laid over the fixtures before any component is created, or the bad files would not be
  // found.
  Overlay overlay(c.files);
  engine.resources().AddOverlay(overlay.Dir());
  ObjectRef o = engine.CreateObject("Figure");
  // Creation hooks wait for EndCreation, so the paths set in between are in place when the
  // components load their content.
  engine.BeginCreation();
  Ref<Skeleton> skeleton;
  Ref<Animator> animator;
  if (c.use == BadCase::kController) {
    animator = o->AddComponent<Animator>();
    animator->controllerPath = c.path;
  } else {
    skeleton = o->AddComponent<Skeleton>();
    skeleton->rigPath = c.path;
    if (c.use == BadCase::kTrigger) {
      animator = o->AddComponent<Animator>();
      // In a trigger case c.path names the rig, so the controller is fixed here; the expected
      // error names this same path.
      animator->controllerPath = "Objects/Test/Figure/Controller";
    }
  }
  engine.EndCreation();
  // The refusal is told twice: by the false returned here and by the error line checked below.
  if (c.use == BadCase::kAnimation) {
    EXPECT_FALSE(skeleton->SetAnimation(0, c.asked, true));
  }
  if (c.use == BadCase::kTrigger) animator->SetTrigger(c.asked);
  // More than one frame, so that an error logged again on each frame would show up as extra lines.
  Step(3);
  // Comparing the whole list checks the text and the count together: a repeated line or a second
  // error that follows from the first fails the case.
  EXPECT_EQ(Errors(), std::vector<std::string>{c.error});
  // Empty for the controller cases, which have no rig to look at. For the others the rig must have
  // slots even when its file is missing or its only slot was refused.
  if (skeleton) {
    // Something to see: every slot that is left has a part with a sprite path to draw.
    ASSERT_FALSE(skeleton->rig().slots.empty());
    for (const auto& slot : skeleton->rig().slots) {
      ObjectRef part = skeleton->PartObject(slot.name);
      // Stops the test here, because the next line goes through the reference.
      ASSERT_TRUE(part);
      EXPECT_FALSE(part->GetComponent<SpriteRenderer>()->Sprite().empty());
    }
  }
}

// Most cases hold one fault in otherwise good content. A clip that a controller's state uses is
// reported under the clip's own path, but one that a rig names is reported under the rig. The
// number cases are valid JSON that does not fit the target type: 1e39 is past a float's largest
// value, about 3.4e38, and 2e30 is far past an int. The function at the end turns each case's name
// into the test's suffix.
INSTANTIATE_TEST_SUITE_P(
    Cases, BadContentTest,
    ::testing::Values(
        BadCase{"MalformedRig",
                {{"Objects/Bad/Rig", "{\"bones\": ["}},
                BadCase::kRig,
                "Objects/Bad/Rig",
                "",
                "Rig Objects/Bad/Rig: malformed JSON"},
        BadCase{"MissingRig",
                {},
                BadCase::kRig,
                "Objects/Bad/Nowhere",
                "",
                "Rig Objects/Bad/Nowhere: resource not found"},
        BadCase{
            "SlotOnAMissingBone",
            {{"Objects/Bad/Rig",
              std::string("{") + kGoodBones +
                  R"(, "slots": [{"name": "hand", "bone": "wrist", "sprite": "Objects/Test/Parts/Arm"}]})"}},
            BadCase::kRig,
            "Objects/Bad/Rig",
            "",
            "Rig Objects/Bad/Rig: slot 0: slot \"hand\": no bone \"wrist\""},
        BadCase{"MissingPart",
                {{"Objects/Bad/Rig",
                  std::string("{") + kGoodBones +
                      R"(, "slots": [{"name": "hand", "bone": "arm", "sprite": "Objects/Bad/Hand"}]})"}},
                BadCase::kRig,
                "Objects/Bad/Rig",
                "",
                "Rig Objects/Bad/Rig: slot \"hand\": part Objects/Bad/Hand not found"},
        BadCase{"AnimationOnAMissingBone",
                {{"Objects/Bad/Rig",
                  std::string("{") + kGoodBones +
                      R"(, "slots": [{"name": "hand", "bone": "arm", "sprite": "Objects/Test/Parts/Arm"}],
                         "animations": {"wave": {"duration": 1, "tracks": [
                           {"target": "tail", "property": "rotation", "keys": [[0, 0]]}]}}})"}},
                BadCase::kRig,
                "Objects/Bad/Rig",
                "",
                "Rig Objects/Bad/Rig: animation \"wave\": no bone \"tail\""},
        BadCase{"RigAnimationClipMissing",
                {{"Objects/Bad/Rig",
                  std::string("{") + kGoodBones +
                      R"(, "slots": [{"name": "hand", "bone": "arm", "sprite": "Objects/Test/Parts/Arm"}],
                         "animations": {"wave": "Objects/Bad/Wave"}})"}},
                BadCase::kRig,
                "Objects/Bad/Rig",
                "",
                "Rig Objects/Bad/Rig: animation \"wave\": clip Objects/Bad/Wave: resource not found"},
        BadCase{"UnknownAnimation",
                {},
                BadCase::kAnimation,
                "Objects/Test/Figure",
                "fly",
                "Skeleton Figure: rig Objects/Test/Figure has no animation \"fly\""},
        BadCase{"UnknownTrigger",
                {},
                BadCase::kTrigger,
                "Objects/Test/Figure",
                "isFly",
                "Animator Figure: controller Objects/Test/Figure/Controller has no trigger \"isFly\""},
        BadCase{"MalformedController",
                {{"Objects/Bad/Controller", "{\"states\": 3}"}},
                BadCase::kController,
                "Objects/Bad/Controller",
                "",
                "Controller Objects/Bad/Controller: \"states\" must list at least one state"},
        BadCase{
            "TransitionToNoState",
            {{"Objects/Bad/Controller", R"({"states": [{"name": "Idle", "clip": "Objects/Test/Walker/Idle"}],
                   "transitions": [{"from": "Idle", "to": "Run", "trigger": "isRun"}]})"}},
            BadCase::kController,
            "Objects/Bad/Controller",
            "",
            "Controller Objects/Bad/Controller: transition 0: no state \"Run\""},
        BadCase{"StateClipMissing",
                {{"Objects/Bad/Controller", R"({"states": [{"name": "Idle", "clip": "Objects/Bad/Idle"}]})"}},
                BadCase::kController,
                "Objects/Bad/Controller",
                "",
                "Clip Objects/Bad/Idle: resource not found"},
        BadCase{"ClipWithBadKeys",
                {{"Objects/Bad/Controller", R"({"states": [{"name": "Idle", "clip": "Objects/Bad/Idle"}]})"},
                 {"Objects/Bad/Idle",
                  R"({"duration": 1, "tracks": [{"property": "x", "keys": [[1, 0], [0, 1]]}]})"}},
                BadCase::kController,
                "Objects/Bad/Controller",
                "",
                "Clip Objects/Bad/Idle: track 0: keys must be in time order"},
        BadCase{
            "ClipWithAValuePastAFloat",
            {{"Objects/Bad/Controller", R"({"states": [{"name": "Idle", "clip": "Objects/Bad/Idle"}]})"},
             {"Objects/Bad/Idle", R"({"duration": 1, "tracks": [{"property": "x", "keys": [[0, 1e39]]}]})"}},
            BadCase::kController,
            "Objects/Bad/Controller",
            "",
            "Clip Objects/Bad/Idle: track 0: a key's value is out of range for a float"},
        BadCase{
            "SlotOrderPastAnInt",
            {{"Objects/Bad/Rig",
              std::string("{") + kGoodBones +
                  R"(, "slots": [{"name": "hand", "bone": "arm", "sprite": "Objects/Test/Parts/Arm",
                                     "order": 2e30}]})"}},
            BadCase::kRig,
            "Objects/Bad/Rig",
            "",
            "Rig Objects/Bad/Rig: slot 0: slot \"hand\": \"order\" must be a whole number from -1000000 to "
            "1000000"}),
    [](const ::testing::TestParamInfo<BadCase>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace ak::test
