// Every popup of the game as a player meets it: opened the way a player opens it, all its
// shown contents inside its panel and on screen (read from the scene dump, at 16:9 and at
// 20:9 with the wider view), its controls working when clicked where they are drawn, and
// nothing behind it taking a press.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <fstream>
#include <functional>
#include <nlohmann/json.hpp>
#include <optional>

#include "app/object_names.h"
#include "app/scene_change.h"
#include "app/system_controller.h"
#include "data/data_controller.h"
#include "platform/audio/audio_source.h"
#include "platform/render/render_system.h"
#include "platform/ui/button.h"
#include "platform/ui/scene_dump.h"
#include "platform/ui/slider.h"
#include "stage/player_controller.h"
#include "stage/stage_controller.h"
#include "tests/frontend/front_fixture.h"
#include "tests/support/local_responder.h"

namespace ak {
namespace {

using Box = std::array<float, 4>;

// The size and the flag go straight into the front-end fixture's view, so one value sets how a
// whole test run is displayed.
struct View {
  // Becomes part of test and picture names, so it keeps to letters, digits and underscores, as
  // gtest asks of parameter names.
  const char* name;
  std::pair<int, int> window;
  bool expand;
};

// The first entry is also PopupRun's default, so the order matters: the plain TEST_F cases run at
// 16:9. 2400 by 1080 is 20:9.
const View kViews[] = {{"Wide16x9", {1920, 1080}, false}, {"Phone20x9Expand", {2400, 1080}, true}};

// The run-long holder the title makes, kept across loads; answers its object.
ObjectRef KeepRunData(Engine& engine) {
  // Callers run this before they load a scene, so the controllers and their tables are already
  // there when the scene's own objects start.
  ObjectRef system = engine.CreateObject(kGameSystemObject);
  system->AddComponent<SystemController>();
  Ref<DataController> data = system->AddComponent<DataController>();
  data->GetStageData();
  data->GetEnemyData();
  data->GetCharData();
  data->GetWeaponData();
  UserData user;
  // The accented letter is deliberate: the ready scene's id text is later compared with this
  // string, so the id has to survive as UTF-8.
  user.uID = "Ana María";
  data->userData = {user};
  engine.scenes().KeepAcrossLoads(system);
  return system;
}

// The run as far as a popup needs it, helpers shared by the cases below.
class PopupRun : public test::FrontEnd {
 public:
  // The default argument is what lets TEST_F build this fixture, and those derived from it,
  // without a parameter.
  explicit PopupRun(const View& view = kViews[0])
      : FrontEnd(test::FrontEndView{view.window, view.expand, false}) {
    // Nothing listens on the port, so requests to the server fail. The game-over cases depend on
    // it: the failed upload is what makes their exit button usable.
    Start("http://127.0.0.1:" + std::to_string(test::ClosedPort()) + "/");
  }
  // For the cases' own checks.
  using FrontEnd::StepUntil;
  using FrontEnd::StepUntilScene;
  using TestEngine::engine;
  using TestEngine::Logged;

  // An ASSERT in this and the other helpers ends only the helper, not the test that called it.
  // That is why the tests check again for what they need, such as the popup being shown.
  void OpenTitle() {
    ASSERT_TRUE(engine.scenes().LoadNow("Title"));
    Step();
  }
  // The run-long objects as the title leaves them, then the ready scene.
  void OpenReady() {
    KeepRunData(engine);
    ASSERT_TRUE(engine.scenes().LoadNow("Ready"));
    Step();
  }
  void OpenStage() {
    KeepRunData(engine);
    ASSERT_TRUE(engine.scenes().LoadNow("Stage"));
    // Stage() is tested first because there may be no stage controller yet in the first frames
    // after the load.
    ASSERT_TRUE(StepUntil([&] { return Stage() && Stage()->stageState == StageState::Playing; }));
    // The curtain opens over the first seconds of play.
    StepSeconds(2.5);
  }
  // An empty array is valid JSON with no rows, so the stage meets a table that is too short, not
  // one that cannot be parsed. The file has to be in place before KeepRunData asks for the enemy
  // table. There is no wait for Playing, since this stage is meant to stop at its error popup.
  void OpenBrokenStage() {
    std::filesystem::create_directories(Overlay() / "Data");
    std::ofstream(Overlay() / "Data" / "Enemy.json") << "[]";
    KeepRunData(engine);
    ASSERT_TRUE(engine.scenes().LoadNow("Stage"));
    Step(2);
  }

  Ref<StageController> Stage() const { return StageController::Instance(); }
  // Needs an open stage, as it uses the player's instance unchecked. The popup may take some
  // frames to come up, hence the wait.
  void Kill() {
    PlayerController::Instance()->GetDamage(1e6f);
    ASSERT_TRUE(StepUntil([&] { return Shown(kGameoverPopup); }));
  }
  // The second figure is simply large enough to bring the upgrade group up by the next frame; the
  // assertion below holds it to that.
  void OfferUpgrade() {
    Stage()->StatsUpdate(0, 100000);
    Step();
    ASSERT_TRUE(Shown(kUpgradeGroup));
  }
  // The cases read a false answer as "closed", so this rests on Find giving nothing for a popup
  // that has been closed.
  bool Shown(const std::string& name) const { return static_cast<bool>(engine.Find(name)); }
  // A missing object counts as not usable, but an object that is found must carry a Button.
  // Callers that may hold a slider's name check for the component first.
  bool Usable(const std::string& name) const {
    ObjectRef o = engine.Find(name);
    return o && o->GetComponent<ui::Button>()->Usable();
  }
  // There is no null check: the slider has to exist, so call it only while its popup is open.
  float SliderValue(const std::string& name) const {
    return engine.Find(name)->GetComponent<ui::Slider>()->Value();
  }

  // Each call writes out and parses the whole scene, and the result is a snapshot. Take a new one
  // after stepping, and share one within a loop.
  nlohmann::json Dump() { return nlohmann::json::parse(ui::DumpScene(engine)); }
  // Where the active object named `name` is drawn, from the scene dump.
  std::optional<Box> DrawnRect(const std::string& name) {
    // Kept in a named variable because the loop runs over a reference into it; looping over
    // Dump()["objects"] directly would outlive the temporary.
    const nlohmann::json dump = Dump();
    for (const auto& o : dump["objects"]) {
      std::string path = o["path"];
      // The slash makes the last path element match as a whole: "ExitBtn" fits "Panel/ExitBtn" but
      // not "Panel/PopupExitBtn". Inactive or unplaced matches are passed over, and the first
      // drawn one in dump order wins.
      bool named = path == name || (path.size() > name.size() && path.ends_with("/" + name));
      if (named && o["active"].get<bool>() && !o["rect"].is_null()) return o["rect"].get<Box>();
    }
    return std::nullopt;
  }
  // A press and release at a point of the reference frame.
  void PressAt(Vec2 at) {
    // Down and up are at the same point, so the press is a click and not a drag. The four steps
    // afterwards give its handler time to act before the caller checks anything.
    const std::string xy = std::to_string(at.x) + " " + std::to_string(at.y);
    Play("0 pointer-down " + xy + "\n0.02 pointer-up " + xy);
    Step(4);
  }
  // Boxes are left, top, width, height, so the centre of [100, 200, 300, 80] is (250, 240). The
  // press goes to that spot whether or not something covers it, which the click-through tests rely
  // on.
  void ClickDrawn(const std::string& name) {
    auto rect = DrawnRect(name);
    ASSERT_TRUE(rect) << name << " is not drawn";
    PressAt({(*rect)[0] + (*rect)[2] / 2, (*rect)[1] + (*rect)[3] / 2});
  }
  // What of the reference frame the window shows.
  Box VisibleArea() const {
    // Both window corners are mapped back to the reference frame. With the wider view the left
    // edge need not be 0, so callers should measure from the returned origin.
    const Viewport& v = engine.GetSystem<RenderSystem>()->View();
    Vec2 lo = v.WindowToReference({0, 0});
    Vec2 hi = v.WindowToReference({static_cast<float>(v.windowWidth), static_cast<float>(v.windowHeight)});
    return {lo.x, lo.y, hi.x - lo.x, hi.y - lo.y};
  }

  // Files written under this folder, next to the saved settings, are found by the game in place of
  // its own, as the broken enemy table is.
  std::filesystem::path Overlay() const { return SavedSettings().parent_path(); }
  // AK_POPUP_SHOTS=DIR keeps a picture of each popup, to look at.
  void KeepPicture(const std::string& name) {
    const char* dir = std::getenv("AK_POPUP_SHOTS");
    if (!dir) return;
    // A frame is drawn first so that the picture shows the state of this moment and not that of an
    // earlier frame.
    RenderSystem* render = engine.GetSystem<RenderSystem>();
    render->DrawFrame();
    EXPECT_TRUE(render->SaveScreenshot(std::filesystem::path(dir) / (name + ".png")));
  }
};

// Half a pixel of slack on each side absorbs rounding in the layout. With an outer right edge at
// 500, an inner one at 500.4 passes and one at 500.6 fails.
bool Holds(const Box& outer, const Box& inner) {
  constexpr float kSlack = 0.5f;
  return inner[0] >= outer[0] - kSlack && inner[1] >= outer[1] - kSlack &&
         inner[0] + inner[2] <= outer[0] + outer[2] + kSlack &&
         inner[1] + inner[3] <= outer[1] + outer[3] + kSlack;
}
// Edges count as inside and there is no slack here, since the points are chosen by hand well
// within a control.
bool Holds(const Box& box, Vec2 p) {
  return p.x >= box[0] && p.x <= box[0] + box[2] && p.y >= box[1] && p.y <= box[1] + box[3];
}

std::string Print(const Box& b) {
  return "[" + std::to_string(b[0]) + ", " + std::to_string(b[1]) + ", " + std::to_string(b[2]) + ", " +
         std::to_string(b[3]) + "]";
}

// The name serves three ends: finding the object, finding where it is drawn, and naming the test.
struct Control {
  const char* name;
  // Whatever the click must have done.
  std::function<bool(PopupRun&)> worked;
};

// Popup is the object whose presence means "open", while panel is the rectangle its contents are
// measured against. They may be the same object, as for the upgrade group.
struct PopupCase {
  const char* name;
  std::function<void(PopupRun&)> open;
  // The popup's object, and the panel its contents lie in.
  const char* popup;
  const char* panel;
  std::vector<Control> controls;
};

bool SettingsClosed(PopupRun& p) {
  return !p.Shown("SettingsPopup");
}
// Both halves are needed: a popup that vanished while the stage stayed paused would still be
// wrong.
bool Resumed(PopupRun& p) {
  return !p.Shown(kPausePopup) && p.Stage()->stageState == StageState::Playing;
}
// Being in the scene is not enough, as the change may still be under way. The second wait lets it
// end, so that later checks see a settled scene. If the first wait fails, the second is skipped.
bool InScene(PopupRun& p, const char* scene) {
  return p.StepUntilScene(scene) && p.StepUntil([] { return !LeavingScene(); });
}

// The click lands on the middle of each slider, so its value must come out at about 0.5. Keep this
// list above kPopups, which copies it while the globals are initialised in order of definition.
const std::vector<Control> kSoundControls = {
    {"MusicSlider", [](PopupRun& p) { return std::abs(p.SliderValue("MusicSlider") - 0.5f) < 0.01f; }},
    {"EffectsSlider", [](PopupRun& p) { return std::abs(p.SliderValue("EffectsSlider") - 0.5f) < 0.01f; }},
    {"SettingsCloseBtn", SettingsClosed}};

void OpenPause(PopupRun& p) {
  p.OpenStage();
  p.ClickDrawn("PauseBtn");
}

// Each control is tested in a run of its own, opened afresh, so a button that leaves the scene
// cannot disturb the next one. A new entry is picked up by both the layout and the control tests.
const PopupCase kPopups[] = {
    {"TitleSound",
     [](PopupRun& p) {
       p.OpenTitle();
       p.ClickDrawn("SettingsButton");
     },
     "SettingsPopup", "SettingsPopupPanel", kSoundControls},
    {"ReadySound",
     [](PopupRun& p) {
       p.OpenReady();
       p.ClickDrawn("SettingsButton");
     },
     "SettingsPopup", "SettingsPopupPanel", kSoundControls},
    {"ReadyReport",
     [](PopupRun& p) {
       p.OpenReady();
       p.ClickDrawn("ReportButton");
     },
     kMsgPopup,
     "MsgPopupPanel",
     {{kMsgOkButton, [](PopupRun& p) { return !p.Shown(kMsgPopup); }}}},
    {"Pause",
     OpenPause,
     kPausePopup,
     "PausePopupPanel",
     {{kContinueBtn, Resumed},
      {"CloseBtn", Resumed},
      {"RetryBtn",
       [](PopupRun& p) {
         // The scene is called "Stage" before and after a retry, so its name alone would pass at
         // once. Waiting for a different controller instance shows that the stage was really
         // replaced.
         Ref<StageController> old = p.Stage();
         return p.StepUntil([&] { return p.Stage() && p.Stage() != old; }) && InScene(p, "Stage");
       }},
      {"ExitBtn", [](PopupRun& p) { return InScene(p, "Ready"); }}}},
    {"GameOver",
     [](PopupRun& p) {
       p.OpenStage();
       p.Kill();
     },
     kGameoverPopup,
     "GameoverPopupPanel",
     // The upload to a server that is not there fails, and the failure opens the exit.
     {{kPopupExitBtn, [](PopupRun& p) { return InScene(p, "Ready"); }}}},
    {"Upgrade",
     [](PopupRun& p) {
       p.OpenStage();
       p.OfferUpgrade();
     },
     kUpgradeGroup,
     kUpgradeGroup,
     {{kPowUpBtn, [](PopupRun& p) { return p.Logged("Selected Power Upgrade"); }},
      {kHpUpBtn, [](PopupRun& p) { return p.Logged("Selected Health Upgrade"); }}}},
    {"BrokenTables",
     [](PopupRun& p) { p.OpenBrokenStage(); },
     "DataProblemPopup",
     "DataProblemPopupPanel",
     {{"DataProblemBackBtn", [](PopupRun& p) { return InScene(p, "Title"); }}}},
};

// gtest finds this by argument lookup, so it has to stay in the namespace of the type. Without it
// a failing case would be printed as raw bytes.
void PrintTo(const PopupCase& c, std::ostream* os) {
  *os << c.name;
}
void PrintTo(const View& v, std::ostream* os) {
  *os << v.name;
}

class PopupLayout : public PopupRun, public ::testing::WithParamInterface<std::tuple<PopupCase, View>> {
 protected:
  // GetParam is static and is set before the fixture is constructed, so it can be read here while
  // the bases are still being built.
  PopupLayout() : PopupRun(std::get<1>(GetParam())) {}
};

TEST_P(PopupLayout, EveryShownElementLiesInsideThePanelAndOnScreen) {
  const PopupCase& c = std::get<0>(GetParam());
  c.open(*this);
  ASSERT_TRUE(Shown(c.popup)) << "the player's way of opening it opened nothing";
  auto panel = DrawnRect(c.panel);
  ASSERT_TRUE(panel);
  Box screen = VisibleArea();
  EXPECT_TRUE(Holds(screen, *panel)) << "panel " << Print(*panel) << " off screen " << Print(screen);
  // The panel was found drawn just above, so at least one path matches and this does not stay
  // empty. An empty path would turn the prefix below into a bare "/".
  std::string panelPath;
  const nlohmann::json dump = Dump();
  for (const auto& o : dump["objects"]) {
    std::string path = o["path"];
    if (path.ends_with(std::string("/") + c.panel) || path == c.panel) panelPath = path;
  }
  int inside = 0;
  for (const auto& o : dump["objects"]) {
    std::string path = o["path"];
    // The added slash limits the check to objects below the panel, leaving out the panel itself
    // and any sibling whose name merely begins the same way.
    if (!path.starts_with(panelPath + "/") || !o["active"].get<bool>()) continue;
    ASSERT_FALSE(o["rect"].is_null()) << path;
    Box r = o["rect"].get<Box>();
    EXPECT_TRUE(Holds(*panel, r)) << path << " " << Print(r) << " leaves the panel " << Print(*panel);
    EXPECT_TRUE(Holds(screen, r)) << path << " " << Print(r) << " is off screen";
    ++inside;
  }
  // Guards against a pass on nothing: with no contents found, the loop above would have checked no
  // rectangle at all.
  EXPECT_GE(inside, static_cast<int>(c.controls.size()));
  for (const Control& control : c.controls) EXPECT_TRUE(DrawnRect(control.name)) << control.name;
  KeepPicture(std::string(c.name) + "_" + std::get<1>(GetParam()).name);
}

std::string LayoutName(const ::testing::TestParamInfo<std::tuple<PopupCase, View>>& info) {
  return std::string(std::get<0>(info.param).name) + "_" + std::get<1>(info.param).name;
}

// Seven popups in two views make 14 tests, with names such as "Pause_Phone20x9Expand".
INSTANTIATE_TEST_SUITE_P(Popups, PopupLayout,
                         ::testing::Combine(::testing::ValuesIn(kPopups), ::testing::ValuesIn(kViews)),
                         LayoutName);

// Holds a pointer into kPopups and an index into its controls. The table lives as long as the
// program and is not changed, so copies of this value stay valid.
struct ControlCase {
  const PopupCase* popup;
  size_t control;
};

std::vector<ControlCase> AllControls() {
  std::vector<ControlCase> out;
  // The loop variable must be a reference, because its address is stored. A copy would leave
  // pointers to something gone after each turn. Pause, with four controls, gives the indices 0 to
  // 3.
  for (const PopupCase& p : kPopups) {
    for (size_t i = 0; i < p.controls.size(); ++i) out.push_back({&p, i});
  }
  return out;
}

void PrintTo(const ControlCase& c, std::ostream* os) {
  *os << c.popup->name << " " << c.popup->controls[c.control].name;
}

class PopupControls : public PopupRun, public ::testing::WithParamInterface<std::tuple<ControlCase, View>> {
 protected:
  PopupControls() : PopupRun(std::get<1>(GetParam())) {}
};

TEST_P(PopupControls, ActsWhenClickedWhereItIsDrawn) {
  const ControlCase& c = std::get<0>(GetParam());
  const Control& control = c.popup->controls[c.control];
  c.popup->open(*this);
  // The game-over exit opens once the upload has ended.
  ObjectRef o = engine.Find(control.name);
  ASSERT_TRUE(o) << control.name;
  // Sliders have no Button, and Usable would reach through a null component for them, so only
  // buttons are waited for.
  if (o->GetComponent<ui::Button>()) {
    ASSERT_TRUE(StepUntil([&] { return Usable(control.name); }));
  }
  // Taken before the click, since many of the clicks close the popup or leave the scene.
  KeepPicture(std::string(c.popup->name) + "_" + control.name + "_" + std::get<1>(GetParam()).name);
  ClickDrawn(control.name);
  EXPECT_TRUE(control.worked(*this)) << control.name;
}

std::string ControlName(const ::testing::TestParamInfo<std::tuple<ControlCase, View>>& info) {
  const ControlCase& c = std::get<0>(info.param);
  return std::string(c.popup->name) + "_" + c.popup->controls[c.control].name + "_" +
         std::get<1>(info.param).name;
}

// The table holds 15 controls, so two views make 30 tests, such as "Pause_RetryBtn_Wide16x9".
INSTANTIATE_TEST_SUITE_P(Popups, PopupControls,
                         ::testing::Combine(::testing::ValuesIn(AllControls()), ::testing::ValuesIn(kViews)),
                         ControlName);

// --- no two widgets over each other

// Two shown widgets that may lie over each other, by design: a name of each, either order.
struct Intended {
  const char* a;
  const char* b;
  const char* why;
};

// An entry excuses the named objects and everything below them, so name the narrowest object that
// will do. A name paired with itself, as EnemyCanvas is, allows two different instances to cross.
const Intended kIntendedOverlaps[] = {
    {"BossWarningText", "ClearText", "shown one at a time: the clear banner ends the boss wave"},
    {"ClearText", "ArchBar", "the banner passes over the world, the building's bar included"},
    {"BossWarningText", "ArchBar", "the warning passes over the world for its seconds"},
    {"PowUPBtnLabel", "PowUPBtnKey",
     "the key's name sits in the button's corner, clear of its caption's letters"},
    {"HpUPBtnLabel", "HpUPBtnKey",
     "the key's name sits in the button's corner, clear of its caption's letters"},
    {"SkillBtnKey", "SkillBtnLabel", "the key's name sits in the button's corner"},
    {"EnemyCanvas", "EnemyCanvas", "each enemy's bar rides above it, and enemies walk in crowds"},
};

// The name is one of the path's objects: a child is matched with its parent.
bool NameMatches(const std::string& path, const std::string& name) {
  // The four tests cover the name as the whole path, its last, first or a middle element.
  // "EnemyCanvas" matches "Boss/EnemyCanvas/Bar" but not "Boss/EnemyCanvas2/Bar".
  return path == name || path.ends_with("/" + name) || path.starts_with(name + "/") ||
         path.find("/" + name + "/") != std::string::npos;
}
bool IntendedOverlap(const std::string& a, const std::string& b) {
  for (const Intended& i : kIntendedOverlaps) {
    // Both orders are tried because the dump's order decides which widget of a pair comes first.
    if ((NameMatches(a, i.a) && NameMatches(b, i.b)) || (NameMatches(a, i.b) && NameMatches(b, i.a)))
      return true;
  }
  return false;
}
float Overlap(const Box& a, const Box& b) {
  const float w = std::min(a[0] + a[2], b[0] + b[2]) - std::max(a[0], b[0]);
  const float h = std::min(a[1] + a[3], b[1] + b[3]) - std::max(a[1], b[1]);
  // For [0, 0, 100, 50] and [90, 10, 100, 50] the shared part is 10 by 40, so the answer is 400.
  // Each side is tested by itself: boxes apart in both directions give two negative numbers whose
  // product would look like an area. Up to half a pixel counts as merely touching.
  return w > 0.5f && h > 0.5f ? w * h : 0;
}

struct Screen {
  const char* name;
  std::function<void(PopupRun&)> open;
  // Shown on a popup: only its own widgets are compared, it covers the rest.
  const char* popup;
};

// A null popup compares all widgets of the scene, so in StageUpgrade the upgrade buttons are also
// held against the stage's own display.
const Screen kScreens[] = {
    {"Title", [](PopupRun& p) { p.OpenTitle(); }, nullptr},
    {"Ready", [](PopupRun& p) { p.OpenReady(); }, nullptr},
    {"Stage", [](PopupRun& p) { p.OpenStage(); }, nullptr},
    {"StageUpgrade",
     [](PopupRun& p) {
       p.OpenStage();
       p.OfferUpgrade();
     },
     nullptr},
    {"TitleSound",
     [](PopupRun& p) {
       p.OpenTitle();
       p.ClickDrawn("SettingsButton");
     },
     "SettingsPopup"},
    {"ReadyReport",
     [](PopupRun& p) {
       p.OpenReady();
       p.ClickDrawn("ReportButton");
     },
     kMsgPopup},
    {"Pause", OpenPause, kPausePopup},
    {"GameOver",
     [](PopupRun& p) {
       p.OpenStage();
       p.Kill();
     },
     kGameoverPopup},
    // The phone's thumb controls are shown from the start.
    {"PhoneStageUpgrade",
     [](PopupRun& p) {
       // Set before the stage is loaded, so that the stage comes up as it would on a phone.
       p.engine.settings().Set("platform", "android");
       p.OpenStage();
       p.OfferUpgrade();
     },
     nullptr},
};

class WidgetOverlaps : public PopupRun, public ::testing::WithParamInterface<std::tuple<Screen, View>> {
 protected:
  WidgetOverlaps() : PopupRun(std::get<1>(GetParam())) {}
};

// A widget is a shown rectangle that draws or takes presses (an image, a text, a button, a
// slider), a figure counted as its own rectangle; full-screen backdrops lie under all.
TEST_P(WidgetOverlaps, NoTwoShownWidgetsLieOverEachOtherButTheIntendedOnes) {
  const Screen& screen = std::get<0>(GetParam());
  screen.open(*this);
  const nlohmann::json dump = Dump();
  std::string popupPath;
  if (screen.popup) {
    for (const auto& o : dump["objects"]) {
      const std::string path = o["path"];
      if (path == screen.popup || path.ends_with(std::string("/") + screen.popup)) popupPath = path;
    }
    // An empty path means "no filter" further down, so a popup that is missing from the dump must
    // stop the test here and not widen it to the whole scene.
    ASSERT_FALSE(popupPath.empty()) << screen.popup;
  }
  struct Widget {
    std::string path;
    Box rect;
  };
  std::vector<Widget> widgets;
  // Paths of the skeletons met so far. Skipping their parts works only if the dump lists a parent
  // before its children.
  std::vector<std::string> figures;
  for (const auto& o : dump["objects"]) {
    const std::string path = o["path"];
    if (!o["active"].get<bool>() || o["rect"].is_null()) continue;
    if (!popupPath.empty() && !path.starts_with(popupPath + "/")) continue;
    bool drawn = false, figure = false;
    for (const auto& c : o["components"]) {
      drawn = drawn || c == "Image" || c == "Label" || c == "Button" || c == "Slider";
      figure = figure || c == "Skeleton";
    }
    const Box r = o["rect"].get<Box>();
    if (std::any_of(figures.begin(), figures.end(),
                    [&](const std::string& f) { return path.starts_with(f + "/"); }))
      continue;  // a figure's parts
    if (figure) figures.push_back(path);
    // Only a rectangle at least as large as the reference frame in both directions is taken as a
    // backdrop; a strip of 1920 by 200 is still compared. Rectangles of less than one square pixel
    // are dropped as nothing to see.
    if (!(drawn || figure) || (r[2] >= 1920 && r[3] >= 1080) || r[2] * r[3] < 1) continue;
    widgets.push_back({path, r});
  }
  // At least four widgets are needed, so that a screen which failed to open cannot pass for lack
  // of pairs.
  EXPECT_GT(widgets.size(), 3u);
  for (size_t i = 0; i < widgets.size(); ++i) {
    // Starting at i + 1 compares each pair once and no widget with itself: four widgets give six
    // pairs.
    for (size_t j = i + 1; j < widgets.size(); ++j) {
      const Widget &a = widgets[i], &b = widgets[j];
      // A child lies in its parent: a caption on its button, a bar in its panel.
      if (b.path.starts_with(a.path + "/") || a.path.starts_with(b.path + "/")) continue;
      if (IntendedOverlap(a.path, b.path)) continue;
      const float area = Overlap(a.rect, b.rect);
      // An EXPECT, so one run reports all the overlapping pairs of a screen and not just the
      // first.
      EXPECT_EQ(area, 0) << a.path << " " << Print(a.rect) << " overlaps " << b.path << " " << Print(b.rect);
    }
  }
}

std::string OverlapName(const ::testing::TestParamInfo<std::tuple<Screen, View>>& info) {
  return std::string(std::get<0>(info.param).name) + "_" + std::get<1>(info.param).name;
}

// Nine screens in two views make 18 tests.
INSTANTIATE_TEST_SUITE_P(Screens, WidgetOverlaps,
                         ::testing::Combine(::testing::ValuesIn(kScreens), ::testing::ValuesIn(kViews)),
                         OverlapName);

// The last phase sends bosses up the whole lane: each stands, its bar too, below the
// heads-up strip, at 16:9 and at 20:9.
class TopLane : public PopupRun, public ::testing::WithParamInterface<std::tuple<View, int>> {
 protected:
  TopLane() : PopupRun(std::get<0>(GetParam())) {}
};

TEST_P(TopLane, LastPhaseBossesAndTheirBarsStayBelowTheHeadsUpStrip) {
  // The stage is opened before the generator is seeded, so random numbers used up during the
  // opening do not shift what the seed produces.
  OpenStage();
  // Seeds 2 to 4 send bosses to the lane's top within the 40 s.
  engine.random().Seed(std::get<1>(GetParam()));
  // Keeps the player alive through the 40 seconds, as a game over would cut the phase short.
  PlayerController::Instance()->charData.cHealth = 1e30f;
  // The level is worked out from the stage's own wave count, so the jump follows the table if that
  // changes: with 5 waves it is 17. It has to be set before SetNextAge acts on it.
  Stage()->stageData.sLevel = 3 * Stage()->stageData.sWaveCount + 2;
  Stage()->SetNextAge();
  auto strip = DrawnRect("ProfilePanel");
  ASSERT_TRUE(strip);
  const float stripBottom = (*strip)[1] + (*strip)[3];
  int bossBars = 0;
  for (int second = 0; second < 40; ++second) {
    StepSeconds(1);
    const nlohmann::json dump = Dump();
    for (const auto& o : dump["objects"]) {
      const std::string path = o["path"];
      if (!path.ends_with("/BossHPBar") || !o["active"].get<bool>() || o["rect"].is_null()) continue;
      const Box bar = o["rect"].get<Box>();
      // Counts sightings, not bosses: one boss seen in five of the one-second samples adds five.
      // It only has to show that the check below ran.
      ++bossBars;
      // The reference frame's y grows downwards, so a bar lies below the strip when its top is at
      // or past the strip's bottom.
      EXPECT_GE(bar[1], stripBottom) << path << " " << Print(bar);
    }
  }
  EXPECT_GT(bossBars, 0) << "the phase sent no boss in 40 s";
}

// Range leaves out its end, so the seeds are 1 to 4, and with two views there are eight tests.
INSTANTIATE_TEST_SUITE_P(Views, TopLane,
                         ::testing::Combine(::testing::ValuesIn(kViews), ::testing::Range(1, 5)),
                         [](const auto& info) {
                           return std::string(std::get<0>(info.param).name) + "_seed" +
                                  std::to_string(std::get<1>(info.param));
                         });

// On a phone at 20:9 with the wider view, the heads-up display and the buttons keep their
// distance to the screen's edges as at 16:9; the pad keeps its place clear of the building.
struct EdgeCase {
  const char* name;
  bool right;  // the distance is to the right edge, else to the left one
  float gap;   // reference pixels
};

class Edges : public PopupRun, public ::testing::WithParamInterface<View> {
 protected:
  Edges() : PopupRun(GetParam()) {}
};

TEST_P(Edges, TheHeadsUpDisplayAndButtonsKeepToTheScreensEdges) {
  engine.settings().Set("platform", "android");
  OpenStage();
  const Box screen = VisibleArea();
  // One table serves both views on purpose: the gaps must come out the same however wide the
  // visible area is.
  const EdgeCase cases[] = {
      {"ProfilePanel", false, 30}, {"PauseBtn", true, 40}, {kSkillBtn, true, 70}, {kAttackBtn, true, 330}};
  for (const EdgeCase& c : cases) {
    auto r = DrawnRect(c.name);
    ASSERT_TRUE(r) << c.name;
    // On a visible area of [-240, 0, 2400, 1080] the right edge is at 2160, so a button ending at
    // 2120 has a gap of 40. Taking the origin into account is what makes this hold in the wider
    // view.
    const float gap = c.right ? screen[0] + screen[2] - ((*r)[0] + (*r)[2]) : (*r)[0] - screen[0];
    EXPECT_NEAR(gap, c.gap, 1) << c.name << " " << Print(*r) << " on " << Print(screen);
  }
  auto pad = DrawnRect(kVPad);
  ASSERT_TRUE(pad);
  // Measured in the reference frame and not from a screen edge, so the pad's centre is expected at
  // the same x in both views.
  EXPECT_NEAR((*pad)[0] + (*pad)[2] / 2, 710, 1) << "right of where the building can be";
  KeepPicture(std::string("Edges_") + GetParam().name);
}

INSTANTIATE_TEST_SUITE_P(Views, Edges, ::testing::ValuesIn(kViews),
                         [](const auto& info) { return std::string(info.param.name); });

// The stage's popups in the game's own art: the panel, the button sprites, a drawn close
// button, and an exit that plainly cannot be pressed until the upload has ended.
TEST_F(PopupRun, TheStagePopupsAreDrawnFromThePanelAndButtonArt) {
  // Answers a readable text when the object is missing, so that the comparison fails with a clear
  // message where a null access would end the run.
  auto sprite = [&](const std::string& name) {
    ObjectRef o = engine.Find(name);
    return o ? o->GetComponent<ui::Image>()->Sprite() : "<" + name + " not shown>";
  };
  OpenStage();
  ClickDrawn("PauseBtn");
  EXPECT_EQ(sprite("PausePopupPanel"), "GameUI/Common/Panel");
  for (const char* button : {kContinueBtn, "RetryBtn", "ExitBtn"})
    EXPECT_EQ(sprite(button), "GameUI/Common/Button") << button;
  EXPECT_EQ(sprite("CloseBtn"), "GameUI/Common/CloseBtn");
  EXPECT_FALSE(engine.Find("CloseBtn")->GetComponentInChildren<ui::Label>()) << "drawn, not a box with an X";
  // Leaves the pause again, so that the upgrade and the game over come up over running play.
  ClickDrawn(kContinueBtn);

  OfferUpgrade();
  for (const char* button : {kPowUpBtn, kHpUpBtn})
    EXPECT_EQ(sprite(button), "GameUI/Common/Button") << button;
  Kill();
  EXPECT_EQ(sprite("GameoverPopupPanel"), "GameUI/Common/Panel");
  EXPECT_EQ(sprite(kPopupExitBtn), "GameUI/Common/Button");
  // Checked straight after Kill, without further steps: once the upload has failed the button
  // becomes usable and this would no longer hold.
  EXPECT_FALSE(Usable(kPopupExitBtn));
  EXPECT_EQ(engine.Find(kPopupExitBtn)->GetComponent<ui::Button>()->DisabledSprite(),
            "GameUI/Common/ButtonOff");
}

// --- presses behind an open popup

class ClickThrough : public PopupRun {
 protected:
  // A point on `control` that lies on the popup's panel but on none of its controls.
  Vec2 PointOn(const std::string& control, Vec2 at) {
    auto rect = DrawnRect(control);
    // An EXPECT because the function returns a value, and gtest's ASSERT works only in functions
    // returning void. The rectangle is tested before use, so a control that is not drawn is
    // reported and the point still returned.
    EXPECT_TRUE(rect && Holds(*rect, at)) << control << " is not under " << at.x << ", " << at.y;
    return at;
  }
};

TEST_F(ClickThrough, ThePausePanelKeepsAPressFromTheUpgradeUnderIt) {
  OpenStage();
  OfferUpgrade();
  ClickDrawn("PauseBtn");
  ASSERT_TRUE(Shown(kPausePopup));
  PressAt(PointOn(kPowUpBtn, {640, 250}));
  // A press low on the left, away from the point above, must not close the popup either.
  PressAt({120, 1000});
  EXPECT_FALSE(Logged("Selected Power Upgrade"));
  EXPECT_TRUE(Shown(kPausePopup));
  ClickDrawn(kContinueBtn);
  // The counter-check: the same point works once the popup is gone, so the earlier silence came
  // from the popup and not from a badly chosen point.
  PressAt(PointOn(kPowUpBtn, {640, 250}));
  EXPECT_TRUE(Logged("Selected Power Upgrade")) << "the same press reaches it with the popup closed";
}

TEST_F(ClickThrough, NothingBehindTheGameOverPopupTakesAPress) {
  OpenStage();
  OfferUpgrade();
  Kill();
  // Both controls must still be drawn under the popup, or ClickDrawn itself fails; the test is
  // about covered controls, not removed ones.
  ClickDrawn(kPowUpBtn);
  ClickDrawn("PauseBtn");
  EXPECT_FALSE(Logged("Selected Power Upgrade"));
  EXPECT_FALSE(Shown(kPausePopup));
}

TEST_F(ClickThrough, TheSoundPopupKeepsPressesFromTheTitle) {
  OpenTitle();
  ClickDrawn("SettingsButton");
  PressAt(PointOn(kLoginButton, {740, 640}));
  // The button that opened the popup is pressed again through it, and the popup must stay as it
  // is.
  ClickDrawn("SettingsButton");
  EXPECT_FALSE(Logged("Login Start!!"));
  EXPECT_TRUE(Shown("SettingsPopup"));
}

TEST_F(ClickThrough, TheReportPopupKeepsPressesFromTheReadyScene) {
  OpenReady();
  ClickDrawn("ReportButton");
  ClickDrawn(kStartButton);
  ClickDrawn("Character_1");
  EXPECT_FALSE(Logged("Game Start!!"));
  EXPECT_FALSE(Logged("Selected Character: 1"));
  // A start that got through would also show here, as a change of scene.
  EXPECT_EQ(engine.scenes().ActiveName(), "Ready");
}

TEST_F(ClickThrough, TheBrokenTablesScreenSaysWhatIsWrongAndEscapeLeavesForTheTitle) {
  OpenBrokenStage();
  EXPECT_EQ(TextOf("DataProblemDetail"), "The enemy table (Data/Enemy) has 0 rows, at least 6 are needed.");
  // The second Escape comes a tenth of a second after the first, when the passage to the title has
  // already begun.
  Play("0 key-down Escape\n0.05 key-up Escape\n0.1 key-down Escape\n0.15 key-up Escape");
  ASSERT_TRUE(InScene(*this, "Title"));
  EXPECT_EQ(Count("Target Scene: Loading"), 1) << "a second Escape during the load starts nothing";
  EXPECT_FALSE(engine.QuitRequested());
  // The stage's line and the title's own check of the same tables; no second scene changer.
  for (const std::string& error : Errors())
    EXPECT_TRUE(error.starts_with("The game data is broken")) << error;
}

// --- one action per press that leaves

class DoublePress : public PopupRun {
 protected:
  // Two quick presses where `name` is drawn, three frames apart.
  void PressTwice(const std::string& name) {
    // The spot is worked out once, before the script runs, so the second press goes to the same
    // place even if the first has removed or changed the control.
    auto rect = DrawnRect(name);
    ASSERT_TRUE(rect) << name;
    const std::string xy =
        std::to_string((*rect)[0] + (*rect)[2] / 2) + " " + std::to_string((*rect)[1] + (*rect)[3] / 2);
    Play("0 pointer-down " + xy + "\n0.02 pointer-up " + xy + "\n0.05 pointer-down " + xy +
         "\n0.07 pointer-up " + xy);
  }
};

TEST_F(DoublePress, StartSetsOneStageUp) {
  OpenReady();
  PressTwice(kStartButton);
  ASSERT_TRUE(InScene(*this, "Stage"));
  // The extra frames give a second start, had there been one, time to show up in the counts below.
  Step(10);
  EXPECT_EQ(Count("Game Start!!"), 1);
  EXPECT_EQ(Count("Target Scene: Loading"), 1);
  EXPECT_EQ(Count("Game Init"), 1);
}

TEST_F(DoublePress, BackQuitsWithOneClick) {
  OpenReady();
  PressTwice("BackButton");
  Step(6);
  EXPECT_TRUE(engine.QuitRequested());
  // The sound is still playing a few frames after the press, so the number of one-shots tells how
  // often the click was acted on.
  EXPECT_EQ(engine.Find("ReadySystem")->GetComponent<AudioSource>()->OneShotsPlaying(), 1);
}

TEST_F(DoublePress, RetryLoadsOneFreshStageAndAnExitAfterItChangesNothing) {
  OpenStage();
  ClickDrawn("PauseBtn");
  // Opening the stage has logged a "Game Init" of its own; clearing the log leaves only what the
  // retry causes.
  engine.log().ClearLines();
  PressTwice("RetryBtn");
  Step(3);
  ClickDrawn("ExitBtn");
  // The old stage has the same name, so arrival proves little by itself. The "Game Init" counted
  // since the log was cleared shows that a fresh stage was set up.
  ASSERT_TRUE(InScene(*this, "Stage"));
  Step(10);
  EXPECT_EQ(Count("Target Scene: Loading"), 1);
  EXPECT_EQ(Count("Game Init"), 1);
  // An exit that got through would have left "Ready" here.
  EXPECT_EQ(SystemController::Instance()->targetScene, "Stage");
}

TEST_F(DoublePress, TheGameOverExitLoadsTheReadySceneOnce) {
  OpenStage();
  Kill();
  ASSERT_TRUE(StepUntil([&] { return Usable(kPopupExitBtn); }));
  engine.log().ClearLines();
  PressTwice(kPopupExitBtn);
  ASSERT_TRUE(InScene(*this, "Ready"));
  Step(10);
  EXPECT_EQ(Count("Target Scene: Loading"), 1);
  EXPECT_EQ(Count("Target Scene: Ready"), 2) << "one for each leg of one passage";
}

// --- what the first drawn frames show

struct Drawn {
  // One record for each drawn frame, filled while the frame is being drawn, so the tests can look
  // back at frames that have long passed.
  std::string scene;
  bool popupShown;
  std::string userId;
  // "STAGE CLEAR!" or the boss warning.
  bool clearShown;
  // The loading bar's value, or -1 in a frame without one, which keeps a missing bar apart from an
  // empty one.
  float bar;
};

class FirstFrames : public test::FrontEnd {
 protected:
  FirstFrames() : FrontEnd(test::FrontEndView{std::nullopt, false, true}) {
    Start("http://127.0.0.1:" + std::to_string(test::ClosedPort()) + "/");
    // Last of the overlays: what this frame shows once it is drawn.
    engine.GetSystem<RenderSystem>()->AddOverlay(1000, [this](Painter&, const Viewport&) {
      Drawn d;
      d.scene = engine.scenes().ActiveName();
      d.popupShown = false;
      for (const char* popup : {kMsgPopup, "SettingsPopup", kPausePopup, kGameoverPopup, kUpgradeGroup})
        d.popupShown = d.popupShown || engine.Find(popup);
      d.userId = TextOrEmpty("UserIdText");
      d.clearShown = false;
      for (const char* banner : {"ClearText", "BossWarningText"}) {
        ObjectRef o = engine.Find(banner);
        // The banner's object can exist while its label is switched off, so the label's state is
        // what counts, not whether the object is found.
        d.clearShown = d.clearShown || (o && o->GetComponent<ui::Label>()->Enabled());
      }
      ObjectRef bar = engine.Find("LoadingSlider");
      d.bar = bar ? bar->GetComponent<ui::Slider>()->Value() : -1;
      drawn.push_back(d);
    });
  }
  std::string TextOrEmpty(const std::string& name) const {
    ObjectRef o = engine.Find(name);
    return o ? o->GetComponent<ui::Label>()->Text() : "";
  }
  // Through the loading scene to `target`, as every change goes.
  void PassTo(const std::string& target) {
    // The target must be set before the loading scene starts, as that scene takes from it where to
    // go next.
    KeepRunData(engine)->GetComponent<SystemController>()->targetScene = target;
    ASSERT_TRUE(engine.scenes().LoadNow("Loading"));
    ASSERT_TRUE(StepUntilScene(target));
    Step(8);
  }
  // The drawn frames of `scene`, and the loading bar of the last frame drawn before them.
  std::vector<Drawn> FramesOf(const std::string& scene, float* lastBar) const {
    std::vector<Drawn> out;
    *lastBar = -1;
    for (const Drawn& d : drawn) {
      if (d.scene == scene) out.push_back(d);
      // The value is updated only until the first frame of the wanted scene. Loading frames at 0.4
      // and 1 followed by a Ready frame give 1; with no loading frame it stays -1, and the tests'
      // check for a full bar fails.
      if (out.empty() && d.scene == "Loading") *lastBar = d.bar;
    }
    return out;
  }
  std::vector<Drawn> drawn;
};

TEST_F(FirstFrames, TheTitleShowsNoPopupFromItsFirstDrawnFrame) {
  ASSERT_TRUE(engine.scenes().LoadNow("Title"));
  Step(3);
  // Without a recorded frame the loop below would pass having checked nothing.
  ASSERT_FALSE(drawn.empty());
  for (const Drawn& d : drawn) EXPECT_FALSE(d.popupShown);
}

TEST_F(FirstFrames, TheReadySceneShowsNoPopupAndTheIdFromItsFirstDrawnFrame) {
  PassTo("Ready");
  float bar = 0;
  auto frames = FramesOf("Ready", &bar);
  ASSERT_FALSE(frames.empty());
  EXPECT_FLOAT_EQ(bar, 1) << "the loading bar is drawn full before the scene changes";
  for (size_t i = 0; i < frames.size(); ++i) {
    EXPECT_FALSE(frames[i].popupShown) << "drawn frame " << i;
    EXPECT_EQ(frames[i].userId, "Ana María") << "drawn frame " << i;
  }
}

TEST_F(FirstFrames, TheStageShowsNoClearBannerAndNoPopupBeforeAClear) {
  PassTo("Stage");
  float bar = 0;
  // Both banners feed clearShown, so a boss warning in these first frames fails the test just as a
  // clear banner does.
  auto frames = FramesOf("Stage", &bar);
  ASSERT_FALSE(frames.empty());
  EXPECT_FLOAT_EQ(bar, 1);
  for (size_t i = 0; i < frames.size(); ++i) {
    EXPECT_FALSE(frames[i].clearShown) << "drawn frame " << i;
    EXPECT_FALSE(frames[i].popupShown) << "drawn frame " << i;
  }
}

}  // namespace
}  // namespace ak
