// The one live component of a class, reached from anywhere.
#include "app/singleton.h"

#include <gtest/gtest.h>

#include "tests/support/test_engine.h"

namespace ak {
namespace {

// Keeps the base's own creation step, so it registers itself as soon as it is added to an active
// object; LoaderLike below replaces that step.
class StageLike : public Singleton<StageLike> {};

// Sets itself up without the base's registration, so only the search finds it.
class LoaderLike : public Singleton<LoaderLike> {
 protected:
  void OnCreate() override {}
};

using Singletons = test::TestEngine;

TEST_F(Singletons, ASelfRegisteredInstanceIsAnsweredWithoutSearchingAndForgottenWhenDestroyed) {
  ObjectRef o = engine.CreateObject("stage");
  Ref<StageLike> c = o->AddComponent<StageLike>();
  EXPECT_TRUE(StageLike::IsInitialized());
  o->SetActive(false);  // a search would not find it now
  EXPECT_EQ(StageLike::Instance(), c);
  engine.Destroy(o);
  Step();
  // Checked only after a frame has run, by which time the destroyed component has withdrawn its
  // registration.
  EXPECT_EQ(StageLike::Instance(), nullptr);
  EXPECT_FALSE(StageLike::IsInitialized());
  // Unsearched again: a component present now is found by the next request.
  Ref<StageLike> again = engine.CreateObject("again")->AddComponent<StageLike>();
  EXPECT_EQ(StageLike::Instance(), again);
}

TEST_F(Singletons, AnInstanceThatSkipsRegistrationIsFoundByTheSearch) {
  Ref<LoaderLike> loader = engine.CreateObject("loading")->AddComponent<LoaderLike>();
  // Asking whether it is initialized neither searches nor registers. The request on the next line
  // does both, so the order of these three checks matters.
  EXPECT_FALSE(LoaderLike::IsInitialized());
  EXPECT_EQ(LoaderLike::Instance(), loader);
  EXPECT_TRUE(LoaderLike::IsInitialized());
  EXPECT_TRUE(Messages().empty());
}

TEST_F(Singletons, TwoUnregisteredInstancesAreReportedOnceAndAnsweredAbsent) {
  engine.CreateObject("a")->AddComponent<LoaderLike>();
  engine.CreateObject("b")->AddComponent<LoaderLike>();
  EXPECT_EQ(LoaderLike::Instance(), nullptr);
  // The second request repeats the null answer but adds no second error line, which the single
  // entry in Errors() below proves.
  EXPECT_EQ(LoaderLike::Instance(), nullptr);
  EXPECT_EQ(Errors(), (std::vector<std::string>{"Expected exactly 1 LoaderLike but found 2."}));
}

TEST_F(Singletons, NoneAtTheFirstRequestIsSilentAndALaterOneRegistersItself) {
  EXPECT_EQ(StageLike::Instance(), nullptr);
  EXPECT_TRUE(Messages().empty());
  Ref<StageLike> late = engine.CreateObject("late")->AddComponent<StageLike>();
  // The earlier empty request does not block this: the late component registers itself, so no new
  // search is needed to answer it.
  EXPECT_EQ(StageLike::Instance(), late);
}

// Unlike StageLike in the test above, LoaderLike never registers itself, so after one empty search
// a component added later stays unknown.
TEST_F(Singletons, GivenUpAfterAFailedSearchItDoesNotSearchAgain) {
  EXPECT_EQ(LoaderLike::Instance(), nullptr);
  engine.CreateObject("x")->AddComponent<LoaderLike>();
  EXPECT_EQ(LoaderLike::Instance(), nullptr);
}

TEST_F(Singletons, ASecondInstanceIsDestroyedAndTheFirstStays) {
  Ref<StageLike> first = engine.CreateObject("first")->AddComponent<StageLike>();
  ObjectRef holder = engine.CreateObject("second");
  Ref<StageLike> second = holder->AddComponent<StageLike>();
  EXPECT_EQ(Errors(), (std::vector<std::string>{"Trying to instantiate a second instance of singleton class "
                                                "StageLike. Additional Instance was destroyed"}));
  // The error is logged at once, but the surplus component is only expected to be gone after a
  // frame.
  Step();
  EXPECT_EQ(second, nullptr);
  EXPECT_NE(holder, nullptr) << "only the component goes";
  EXPECT_EQ(StageLike::Instance(), first);
}

TEST_F(Singletons, DestroyingAnUnregisteredInstanceLeavesTheRegistrationAlone) {
  Ref<StageLike> registered = engine.CreateObject("r")->AddComponent<StageLike>();
  ObjectRef other = engine.CreateObject("o");
  // Must come before AddComponent: on an active object the component would be created and rejected
  // as a second instance, a different case.
  other->SetActive(false);
  other->AddComponent<StageLike>();  // never created, never registered
  engine.Destroy(other);
  Step();
  EXPECT_EQ(StageLike::Instance(), registered);
}

}  // namespace
}  // namespace ak
