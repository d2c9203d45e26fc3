// Every text of the stage's heads-up display and banner reads against what lies behind it,
// in every age: measured on the drawn frame, as a player's eye meets it.
#include <gtest/gtest.h>

#include <SDL.h>
#include <SDL_image.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <unistd.h>

#include "platform/render/render_system.h"
#include "platform/ui/button.h"
#include "platform/ui/label.h"
#include "platform/ui/modal.h"
#include "platform/ui/rect.h"
#include "program/presentation.h"
#include "scenes/scenes.h"
#include "stage/arch_controller.h"
#include "stage/stage_controller.h"
#include "tests/support/test_engine.h"

namespace ak {
namespace {

namespace fs = std::filesystem;

struct Frame {
  int w = 0, h = 0;
  std::vector<uint32_t> rgba;  // 0xRRGGBBAA
  uint32_t At(int x, int y) const {
    return rgba[static_cast<size_t>(y) * static_cast<size_t>(w) + static_cast<size_t>(x)];
  }
};

double Channel(uint32_t v) {
  double c = static_cast<double>(v & 0xFF) / 255.0;
  return c <= 0.04045 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4);
}
// Relative luminance, as contrast ratios are reckoned.
double Luminance(uint32_t px) {
  return 0.2126 * Channel(px >> 24) + 0.7152 * Channel(px >> 16) + 0.0722 * Channel(px >> 8);
}
double Ratio(double a, double b) {
  return (std::max(a, b) + 0.05) / (std::min(a, b) + 0.05);
}
int Distance(uint32_t a, uint32_t b) {
  int d = 0;
  for (int s = 8; s < 32; s += 8)
    d = std::max(d, std::abs(static_cast<int>((a >> s) & 0xFF) - static_cast<int>((b >> s) & 0xFF)));
  return d;
}

class ContrastTest : public test::TestEngine {
 protected:
  ContrastTest() : shots_(fs::temp_directory_path() / ("ak_contrast_" + std::to_string(::getpid()))) {
    const char* source = std::getenv("AK_SOURCE_DIR");
    engine.resources().SetRoot(fs::path(source ? source : ".") / "assets");
    CommandLine options;
    options.headless = true;
    options.window = std::pair{1920, 1080};
    InstallPresentation(engine, options);
    RegisterScenes(engine);
    fs::create_directories(shots_);
  }
  ~ContrastTest() override { fs::remove_all(shots_); }

  Frame Draw() {
    RenderSystem* render = engine.GetSystem<RenderSystem>();
    render->DrawFrame();
    const fs::path file = shots_ / ("frame" + std::to_string(++drawn_) + ".png");
    EXPECT_TRUE(render->SaveScreenshot(file));
    std::unique_ptr<SDL_Surface, void (*)(SDL_Surface*)> loaded(IMG_Load(file.c_str()), SDL_FreeSurface);
    Frame f;
    if (!loaded) return f;
    std::unique_ptr<SDL_Surface, void (*)(SDL_Surface*)> surface(
        SDL_ConvertSurfaceFormat(loaded.get(), SDL_PIXELFORMAT_RGBA8888, 0), SDL_FreeSurface);
    f.w = surface->w;
    f.h = surface->h;
    f.rgba.resize(static_cast<size_t>(f.w) * static_cast<size_t>(f.h));
    for (int y = 0; y < f.h; ++y) {
      const auto* row = reinterpret_cast<const uint32_t*>(static_cast<const uint8_t*>(surface->pixels) +
                                                          y * surface->pitch);
      std::copy(row, row + f.w, f.rgba.begin() + static_cast<ptrdiff_t>(y) * f.w);
    }
    return f;
  }

  // The label's rectangle in window pixels.
  SDL_Rect Box(const ui::Label& label) {
    const ui::Rect& rect = *label.object().GetComponent<ui::Rect>();
    const Vec2 c = *ui::RectCentreOnScreen(rect);
    const Vec2 half = rect.Size() * 0.5f;
    const Viewport& view = engine.GetSystem<RenderSystem>()->View();
    const Vec2 lo = view.ReferenceToWindow(c - half), hi = view.ReferenceToWindow(c + half);
    return {static_cast<int>(lo.x), static_cast<int>(lo.y), static_cast<int>(hi.x - lo.x),
            static_cast<int>(hi.y - lo.y)};
  }

  // The contrast between the text's own colour and the brightest tenth (for light text; the
  // darkest for dark text) of what lies just around its strokes: `shown` is the frame with the
  // label, `hidden` the same frame without it. 0 when the label drew nothing.
  double Contrast(const ui::Label& label, const Frame& shown, const Frame& hidden) {
    const SDL_Rect b = Box(label);
    const Color c = label.GetColor();
    const uint32_t fill = (uint32_t{Color::To8(c.r)} << 24) | (uint32_t{Color::To8(c.g)} << 16) |
                          (uint32_t{Color::To8(c.b)} << 8) | 0xFF;
    const int x0 = std::max(0, b.x), y0 = std::max(0, b.y);
    const int x1 = std::min(shown.w, b.x + b.w), y1 = std::min(shown.h, b.y + b.h);
    std::vector<char> core(static_cast<size_t>(shown.w) * static_cast<size_t>(shown.h), 0);
    double text = 0;
    int cores = 0;
    for (int y = y0; y < y1; ++y) {
      for (int x = x0; x < x1; ++x) {
        const uint32_t a = shown.At(x, y);
        // The text's own strokes: drawn by the label, in its colour.
        if (Distance(a, hidden.At(x, y)) > 24 && Distance(a, fill) < 40) {
          core[static_cast<size_t>(y) * static_cast<size_t>(shown.w) + static_cast<size_t>(x)] = 1;
          text += Luminance(a);
          ++cores;
        }
      }
    }
    if (cores == 0) return 0;
    text /= cores;
    // What the eye sees around a stroke: two to three pixels out, past its smoothed edge.
    std::vector<double> around;
    auto isCore = [&](int x, int y) {
      return x >= 0 && y >= 0 && x < shown.w && y < shown.h &&
             core[static_cast<size_t>(y) * static_cast<size_t>(shown.w) + static_cast<size_t>(x)];
    };
    for (int y = y0; y < y1; ++y) {
      for (int x = x0; x < x1; ++x) {
        if (isCore(x, y)) continue;
        bool near = false, touching = false;
        for (int dy = -3; dy <= 3 && !touching; ++dy) {
          for (int dx = -3; dx <= 3; ++dx) {
            if (!isCore(x + dx, y + dy)) continue;
            if (std::abs(dx) <= 1 && std::abs(dy) <= 1) touching = true;
            near = true;
          }
        }
        if (near && !touching) around.push_back(Luminance(shown.At(x, y)));
      }
    }
    if (around.empty()) return 0;
    std::sort(around.begin(), around.end());
    const bool light = text > 0.3;
    const double worst = light ? around[around.size() * 9 / 10] : around[around.size() / 10];
    return Ratio(text, worst);
  }

  Ref<ui::Label> LabelOf(const char* name) {
    ObjectRef o = engine.Find(name);
    return o ? o->GetComponent<ui::Label>() : Ref<ui::Label>();
  }

  fs::path shots_;
  int drawn_ = 0;
};

constexpr const char* kTexts[] = {"WaveLabel",   "WaveText",  "BossWarningText",  "UserIdText",
                                  "LevelText",   "ScoreText", "PlayerHPBarLabel", "ArchHPBarLabel",
                                  "SkillBtnKey", "ClearText"};

TEST_F(ContrastTest, EveryStageTextReadsInEveryAge) {
  ASSERT_TRUE(engine.scenes().LoadNow("Stage"));
  StepSeconds(2);  // the curtain is open
  Ref<StageController> stage = StageController::Instance();
  ASSERT_TRUE(stage);
  stage->stageState = StageState::Wait;
  stage->bossWarningText->SetEnabled(true);
  for (int age = 0; age < 3; ++age) {
    SCOPED_TRACE("age " + std::to_string(age));
    stage->stageBGImg->SetSprite("Objects/Stage/Back_0" + std::to_string(age));
    ArchController::Instance()->SetArchAge(age);
    Step();
    // The clear banner lies over the boss warning's place: it is drawn alone.
    std::vector<Ref<ui::Label>> labels;
    for (const char* name : kTexts) {
      Ref<ui::Label> label = LabelOf(name);
      ASSERT_TRUE(label) << name;
      labels.push_back(label);
    }
    Ref<ui::Label> clear = labels.back();
    auto showAll = [&](bool on) {
      for (const Ref<ui::Label>& l : labels) l->SetEnabled(on);
    };
    showAll(true);
    clear->SetEnabled(false);
    const Frame shown = Draw();
    showAll(false);
    const Frame hidden = Draw();
    clear->SetEnabled(true);
    const Frame banner = Draw();
    ASSERT_GT(shown.w, 0);
    for (const Ref<ui::Label>& label : labels) {
      const std::string name = label->object().Name();
      const double ratio = Contrast(*label, label == clear ? banner : shown, hidden);
      EXPECT_GE(ratio, 4.5) << name << " \"" << label->Text() << "\"";
      std::printf("age %d  %-18s %5.1f:1\n", age, name.c_str(), ratio);
    }
    showAll(true);
  }
}

// Every text of every other screen, its popups and the stage's offers and popups, in the
// three ages where the stage lies behind: each shown label against what is drawn behind it.
struct Screen {
  const char* name;
  const char* scene;
  // What the player does to reach it, once the scene stands.
  std::function<void(ContrastTest&)> open;
};

void Press(ContrastTest& t, const char* button);

const Screen kScreens[] = {
    {"Title", "Title", nullptr},
    {"TitleSound", "Title", [](ContrastTest& t) { Press(t, "SettingsButton"); }},
    {"Ready", "Ready", nullptr},
    {"ReadyReport", "Ready", [](ContrastTest& t) { Press(t, "ReportButton"); }},
    {"ReadySound", "Ready", [](ContrastTest& t) { Press(t, "SettingsButton"); }},
    {"StageUpgrade", "Stage", [](ContrastTest&) { StageController::Instance()->StatsUpdate(0, 100000); }},
    {"StagePause", "Stage", [](ContrastTest& t) { Press(t, "PauseBtn"); }},
    {"StageGameOver", "Stage",
     [](ContrastTest&) { StageController::Instance()->stageState = StageState::GameOver; }},
};

class EveryScreen : public ContrastTest, public ::testing::WithParamInterface<Screen> {
 public:
  using ContrastTest::engine;
};

void Press(ContrastTest& t, const char* button) {
  ObjectRef o = static_cast<EveryScreen&>(t).engine.Find(button);
  ASSERT_TRUE(o) << button;
  o->GetComponent<ui::Button>()->Click();
}

TEST_P(EveryScreen, EveryShownTextReadsAgainstWhatIsBehindIt) {
  const Screen& screen = GetParam();
  const bool stage = std::string(screen.scene) == "Stage";
  ASSERT_TRUE(engine.scenes().LoadNow(screen.scene));
  StepSeconds(2);  // the curtain is open
  if (screen.open) screen.open(*this);
  StepSeconds(1);
  for (int age = 0; age < (stage ? 3 : 1); ++age) {
    SCOPED_TRACE("age " + std::to_string(age));
    if (stage) {
      StageController::Instance()->stageBGImg->SetSprite("Objects/Stage/Back_0" + std::to_string(age));
      ArchController::Instance()->SetArchAge(age);
      Step();
    }
    // An open popup dims all behind it: the player reads the popup.
    ObjectRef popup;
    for (const Ref<ui::Modal>& m : engine.FindComponents<ui::Modal>()) {
      if (m->object().ActiveInHierarchy()) popup = m->object().Ref();
    }
    auto onPopup = [&](const SceneObject& o) {
      for (ObjectRef p = o.Ref(); p; p = p->Parent()) {
        if (p == popup) return true;
      }
      return false;
    };
    std::vector<Ref<ui::Label>> labels;
    for (const Ref<ui::Label>& l : engine.FindComponents<ui::Label>()) {
      if (l->Enabled() && !l->Text().empty() && l->GetColor().a > 0.5f && l->object().ActiveInHierarchy() &&
          (!popup || onPopup(l->object())))
        labels.push_back(l);
    }
    // The stage's own texts are measured above, in the fight; here those of the screen.
    ASSERT_GE(labels.size(), 1u);
    const Frame shown = Draw();
    for (const Ref<ui::Label>& l : labels) l->SetEnabled(false);
    const Frame hidden = Draw();
    for (const Ref<ui::Label>& l : labels) l->SetEnabled(true);
    ASSERT_GT(shown.w, 0);
    int measured = 0;
    for (const Ref<ui::Label>& label : labels) {
      const std::string name = label->object().Name();
      // The clear banner and the boss warning share a place and are never shown together.
      if (name == "ClearText" || name == "BossWarningText") continue;
      const double ratio = Contrast(*label, shown, hidden);
      if (ratio == 0) continue;  // nothing of it is on screen (its box lies off the view)
      ++measured;
      EXPECT_GE(ratio, 4.5) << name << " \"" << label->Text() << "\"";
      std::printf("%-14s age %d  %-22s %5.1f:1\n", screen.name, age, name.c_str(), ratio);
    }
    EXPECT_GE(measured, 1);
  }
}

INSTANTIATE_TEST_SUITE_P(Screens, EveryScreen, ::testing::ValuesIn(kScreens),
                         [](const auto& info) { return std::string(info.param.name); });

// The measure sees the fault it guards against: without its outline, the white WAVE on the
// Stone age's pale sky is far below the mark.
TEST_F(ContrastTest, WithoutItsOutlineTheWaveIsLostOnThePaleSky) {
  ASSERT_TRUE(engine.scenes().LoadNow("Stage"));
  StepSeconds(2);
  Ref<StageController> stage = StageController::Instance();
  stage->stageState = StageState::Wait;
  Ref<ui::Label> warning = LabelOf("WaveLabel");
  warning->SetOutline(0);
  Step();
  const Frame shown = Draw();
  warning->SetEnabled(false);
  const Frame hidden = Draw();
  const double ratio = Contrast(*warning, shown, hidden);
  EXPECT_GT(ratio, 1);
  EXPECT_LT(ratio, 2);
}

// And on the buttons: their captions in the dark panel ink, without a ring, are lost on the
// teal face and short of the mark on the orange one.
TEST_F(ContrastTest, DarkCaptionsWithoutTheirRingDoNotReadOnTheButtons) {
  ASSERT_TRUE(engine.scenes().LoadNow("Ready"));
  StepSeconds(1);
  std::vector<Ref<ui::Label>> captions{LabelOf("RankButtonLabel"), LabelOf("StartButtonLabel")};
  for (const Ref<ui::Label>& l : captions) {
    ASSERT_TRUE(l);
    l->SetColor(Color::Rgba8(60, 36, 6));
    l->SetOutline(0);
  }
  const Frame shown = Draw();
  for (const Ref<ui::Label>& l : captions) l->SetEnabled(false);
  const Frame hidden = Draw();
  const double teal = Contrast(*captions[0], shown, hidden), orange = Contrast(*captions[1], shown, hidden);
  EXPECT_GT(teal, 1);
  EXPECT_LT(teal, 2.5);
  EXPECT_GT(orange, 1);
  EXPECT_LT(orange, 4.5);
}

// A user id of any length up to the 64 bytes the server takes is drawn inside its box, on
// the ready scene and beside the portrait: smaller when long, cut with an ellipsis when
// longer still, never into the captions beside it.
TEST_F(ContrastTest, AUserIdOfAnyLengthIsDrawnInsideItsBox) {
  const std::string ids[] = {"UTest", "AndroidPlayer", std::string(64, 'W'), [] {
                               std::string e;
                               for (int i = 0; i < 32; ++i) e += "\u00e9";  // 64 bytes
                               return e;
                             }()};
  for (const char* scene : {"Ready", "Stage"}) {
    ASSERT_TRUE(engine.scenes().LoadNow(scene));
    StepSeconds(2);
    Ref<ui::Label> label = LabelOf("UserIdText");
    ASSERT_TRUE(label) << scene;
    for (const std::string& id : ids) {
      SCOPED_TRACE(std::string(scene) + " \"" + id + "\"");
      label->SetText(id);
      label->SetEnabled(true);
      const Frame shown = Draw();
      label->SetEnabled(false);
      const Frame hidden = Draw();
      label->SetEnabled(true);
      const SDL_Rect b = Box(*label);
      int inside = 0, outside = 0;
      for (int y = 0; y < shown.h; ++y) {
        for (int x = 0; x < shown.w; ++x) {
          if (Distance(shown.At(x, y), hidden.At(x, y)) <= 24) continue;
          const bool in = x >= b.x - 1 && x <= b.x + b.w && y >= b.y - 1 && y <= b.y + b.h;
          (in ? inside : outside) += 1;
        }
      }
      EXPECT_GT(inside, 100) << "the id is drawn";
      EXPECT_EQ(outside, 0) << "nothing of it outside its box";
    }
  }
}

}  // namespace
}  // namespace ak
