#include <algorithm>
#include <optional>
#include <string>
#include <tuple>

#include "app/object_names.h"
#include "app/trans_controller.h"
#include "data/data_controller.h"
#include "platform/anim/animator.h"
#include "platform/anim/skeleton.h"
#include "platform/audio/audio_source.h"
#include "platform/core/engine.h"
#include "platform/physics/box_collider.h"
#include "platform/render/camera.h"
#include "platform/render/sprite_renderer.h"
#include "platform/ui/button.h"
#include "platform/ui/canvas.h"
#include "platform/ui/image.h"
#include "platform/ui/label.h"
#include "platform/ui/rect.h"
#include "scenes/scene_builders.h"
#include "scenes/stage_actors.h"
#include "scenes/stage_hud.h"
#include "scenes/ui_widgets.h"
#include "stage/arch_controller.h"
#include "stage/data_problem_controller.h"
#include "stage/gameover_popup_controller.h"
#include "stage/pause_popup_controller.h"
#include "stage/profile_controller.h"
#include "stage/stage_controller.h"
#include "stage/upgrade_controller.h"

namespace ak {

namespace {

// Where the building stands: at the left end of the lane, in front of the character.
constexpr Vec3 kArchPosition{-6.5f, 1.15f, 3.0f};
// Taller than the lane (y -1.2 to 3.5) with the figures' height on top, so every enemy that
// gets this far meets it wherever it walks.
constexpr Vec2 kArchColliderSize{1.5f, 9.0f};

// The run's tables and user when the stage opens without the title before it (a desktop
// run with --scene Stage): the title's holder when it exists, else one made here.
// Fails with why the tables cannot carry a stage.
Result<void> BootData(Engine& engine) {
  Ref<DataController> data = engine.FindComponent<DataController>();
  if (!data) {
    ObjectRef system = engine.CreateObject(kGameSystemObject);
    data = system->AddComponent<DataController>();
    engine.scenes().KeepAcrossLoads(system);
  }
  if (data->stageData.empty()) data->GetStageData();
  if (data->enemyData.empty()) data->GetEnemyData();
  if (data->charData.empty()) data->GetCharData();
  if (data->weaponData.empty()) data->GetWeaponData();
  if (data->userData.empty()) {
    UserData stand;
    stand.uID = "UTest";
    data->userData.push_back(stand);
  }
  // The stage plays the chosen character only.
  return data->CheckTables(static_cast<size_t>(std::max(data->selectedChar, 0)) + 1);
}

using widgets::AddButton;
using widgets::AddLabel;
using widgets::Fill;
using widgets::Place;

constexpr const char* kButtonArt = "GameUI/Common/Button";
// The stage's round buttons keep the dark look they were drawn for.
constexpr Color kHudButtonTint{0.25f, 0.2f, 0.15f, 0.9f};
const Color kTitleInk = Color::Rgba8(150, 40, 30);

void AddWorld(Engine& engine) {
  ObjectRef camera = engine.CreateObject(Camera::kMainName);
  camera->SetPosition({2.6f, 1.6f, 0});
  camera->AddComponent<Camera>();

  ObjectRef back = engine.CreateObject(kStageBGImg);
  back->SetPosition({6.5f, 1.6f, 20});
  back->AddComponent<SpriteRenderer>("Objects/Stage/Back_00", Vec2{40, 11});

  ObjectRef arch = engine.CreateObject("Architecture");
  arch->SetPosition(kArchPosition);
  auto building = arch->AddComponent<ArchController>();
  auto collider = arch->AddComponent<BoxCollider>();
  collider->SetSize(kArchColliderSize);
  const char* variants[] = {"StoneAgeArch", "BronzeAgeArch", "MiddleAgeArch"};
  ObjectRef made[3];
  for (int age = 0; age < 3; ++age) {
    ObjectRef v = engine.CreateObject(variants[age], arch);
    v->SetLocalPosition({0, 0, 0});
    // Each variant is a figure: its rig at its own path, its controller beside its parts.
    const std::string path = std::string("Objects/Stage/") + variants[age];
    v->AddComponent<anim::Skeleton>()->rigPath = path;
    v->AddComponent<anim::Animator>()->controllerPath = path + "/Controller";
    if (age > 0) v->SetActive(false);
    made[age] = v;
  }
  building->StoneAgeArch = made[0];
  building->BronzeAgeArch = made[1];
  building->MiddleAgeArch = made[2];
}

void AddProfile(Engine& engine, ObjectRef hud) {
  ObjectRef panel = Place(engine, hud, "ProfilePanel", 330, 90, {600, 150});
  panel->AddComponent<ui::Image>(std::string(), Color{0, 0, 0, 0.45f});
  auto profile = panel->AddComponent<ProfileController>();
  ObjectRef photo = Place(engine, panel, "CharPhoto", 0, 0, {130, 130});
  photo->GetComponent<ui::Rect>()->SetAnchors({0, 0.5f}, {0, 0.5f});
  photo->GetComponent<ui::Rect>()->SetAnchoredPosition({75, 0});
  // Hidden until the stage names the character: the bare prefix is no picture.
  profile->charPhoto = photo->AddComponent<ui::Image>("GameUI/Stage/Photo_");
  profile->charPhoto->SetEnabled(false);
  // Between the portrait and the bars' captions; a long id shrinks, then is cut.
  auto line = [&](const char* name, float y, float size) {
    ObjectRef o = engine.CreateObject(name, panel);
    auto rect = o->AddComponent<ui::Rect>(Vec2{166, 40});
    rect->SetAnchors({0, 0.5f}, {0, 0.5f});
    rect->SetAnchoredPosition({245, y});
    auto label = o->AddComponent<ui::Label>(std::string(), size);
    label->SetAlign(ui::HAlign::kLeft, ui::VAlign::kMiddle);
    label->SetShrinkToFit(22);
    return label;
  };
  profile->userIdText = line("UserIdText", 42, 34);
  profile->levelText = line("LevelText", 0, 34);
  profile->scoreText = line("ScoreText", -42, 34);
}

void AddHud(Engine& engine) {
  ObjectRef hud = widgets::ScreenCanvas(engine, "StageCanvas");
  AddProfile(engine, hud);
  Place(engine, hud, kAgeImg, 740, 90, {120, 120})->AddComponent<ui::Image>("GameUI/Stage/Icon_Age_00");
  AddLabel(engine, hud, "WaveLabel", 960, 58, {300, 44}, "WAVE", 36);
  AddLabel(engine, hud, kWaveText, 960, 115, {300, 70}, "1", 64);
  // Over the lane's far edge, below where the upgrade offers come.
  AddLabel(engine, hud, kBossWarningText, 960, 420, {1400, 140}, "WARNING! THE BOSS IS COMING!", 90);
  for (auto [name, x, y, size, sprite] :
       {std::tuple{kPauseBtn, 1820.f, 90.f, 120.f, "GameUI/Stage/PauseBtn"},
        std::tuple{kSkillBtn, 1740.f, 900.f, 220.f, "GameUI/Stage/SkillBtn"}}) {
    AddButton(engine, hud, name, x, y, {size, size}, sprite)
        ->GetComponent<ui::Image>()
        ->SetColor(kHudButtonTint);
  }

  // The two buttons are the group's first children: its controller takes them by index.
  // In the sky just under the heads-up strip: off the lane, where the fight is, and far
  // from the thumbs' pad and buttons.
  ObjectRef upgrade = Place(engine, hud, kUpgradeGroup, 960, 250, {700, 150});
  AddButton(engine, upgrade, kPowUpBtn, 170, 80, {320, 130}, kButtonArt, "POWER UP", 42);
  AddButton(engine, upgrade, kHpUpBtn, 530, 80, {320, 130}, kButtonArt, "HEALTH UP", 42);
  upgrade->AddComponent<UpgradeController>();
  AddThumbControls(engine, hud);
}

void AddPopups(Engine& engine) {
  ObjectRef canvas = widgets::ScreenCanvas(engine, "PopupCanvas", 10);
  const Color ink = widgets::kPanelInk;

  // Made before the stage controller, so its set-up runs while it is still shown.
  ObjectRef over = widgets::AddPopup(engine, canvas, kGameoverPopup, {1000, 780});
  over->Parent()->AddComponent<GameoverPopupController>();
  AddLabel(engine, over, "GameoverTitle", 500, 120, {800, 120}, "GAME OVER", 96, kTitleInk);
  Place(engine, over, kPopupAgeImg, 500, 265, {160, 160})
      ->AddComponent<ui::Image>("GameUI/Gameover/Icon_Age_00");
  AddLabel(engine, over, "PopupWaveLabel", 300, 390, {300, 70}, "WAVE", 48, ink);
  AddLabel(engine, over, kPopupWaveText, 700, 390, {300, 70}, "-", 56, ink);
  AddLabel(engine, over, "PopupScoreLabel", 300, 470, {300, 70}, "SCORE", 48, ink);
  AddLabel(engine, over, kPopupScoreText, 700, 470, {300, 70}, "-", 56, ink);
  AddLabel(engine, over, kPopupNoteText, 500, 545, {900, 50}, "", 34, ink);
  AddButton(engine, over, kPopupExitBtn, 500, 640, {360, 110}, kButtonArt, "EXIT", 52);

  ObjectRef pause = widgets::AddPopup(engine, canvas, kPausePopup, {900, 720});
  pause->Parent()->AddComponent<PausePopupController>();
  AddLabel(engine, pause, "PauseTitle", 450, 110, {600, 120}, "PAUSE", 96, ink);
  AddButton(engine, pause, kContinueBtn, 450, 275, {520, 110}, kButtonArt, "CONTINUE", 52);
  AddButton(engine, pause, kRetryBtn, 450, 415, {520, 110}, kButtonArt, "RETRY", 52);
  AddButton(engine, pause, kExitBtn, 450, 555, {520, 110}, kButtonArt, "EXIT", 52);
  widgets::AddCloseButton(engine, pause, kCloseBtn);
}

void AddCurtain(Engine& engine) {
  ObjectRef canvas = engine.CreateObject("CurtainCanvas");
  canvas->AddComponent<ui::Canvas>(ui::CanvasMode::kScreen, 20);
  ObjectRef curtain = Fill(engine, canvas, "Curtain");
  // The rig's rest pose covers the stage: the stage opens it first.
  auto figure = curtain->AddComponent<anim::Skeleton>();
  figure->rigPath = "GameUI/Stage/Curtain";
  figure->surface = anim::Surface::kInterface;
  figure->startAnimation = "";
  figure->everyFrame = true;
  auto trans = curtain->AddComponent<TransController>();
  trans->open = "open";
  trans->close = "close";

  // The clear banner stays in view while the curtain closes and opens behind it.
  ObjectRef banner = widgets::ScreenCanvas(engine, "BannerCanvas", 30);
  // Hidden until a clear: the stage's own set-up hides it too, one step later.
  AddLabel(engine, banner, kClearText, 960, 420, {1200, 160}, "STAGE CLEAR!", 120)
      ->GetComponent<ui::Label>()
      ->SetEnabled(false);
}

}  // namespace

// What the player sees instead of a stage that broken tables would crash: the reason, and
// the way back to the title.
void AddDataProblem(Engine& engine, const std::string& problem) {
  engine.CreateObject(Camera::kMainName)->AddComponent<Camera>();
  ObjectRef canvas = widgets::ScreenCanvas(engine, "StageCanvas");
  widgets::Backdrop(engine, canvas, "DataProblemBack", Color::Rgba8(28, 22, 18));
  ObjectRef panel = widgets::AddPopup(engine, canvas, "DataProblemPopup", {1700, 600});
  AddLabel(engine, panel, "DataProblemText", 850, 120, {1500, 110}, "The game data is broken.", 72,
           kTitleInk);
  AddLabel(engine, panel, "DataProblemDetail", 850, 270, {1560, 160},
           widgets::Wrapped(DataProblemWords(problem), 68), 38, widgets::kPanelInk);
  AddButton(engine, panel, kDataProblemBackBtn, 850, 470, {600, 120}, kButtonArt, "BACK TO TITLE", 48);
  panel->Parent()->AddComponent<DataProblemController>();
}

void BuildStageScene(Engine& engine) {
  if (auto booted = BootData(engine); !booted) {
    LogError("The game data is broken, the stage cannot run: " + booted.error().message);
    AddDataProblem(engine, booted.error().message);
    return;
  }
  // Pausing holds the world and the stage's course; the interface, the curtain and the
  // banner go on, so the popups can be used and a curtain already moving ends its move.
  const PauseScope world = engine.MakePauseScope();
  engine.SetScenePauseScope(world);
  AddWorld(engine);
  AddCameraAndDecorations(engine);
  AddStageActors(engine);
  engine.SetScenePauseScope({});
  AddPopups(engine);
  AddHud(engine);
  AddCurtain(engine);
  engine.SetScenePauseScope(world);
  AddStageFeedback(engine);

  ObjectRef stage = engine.CreateObject("StageController");
  auto music = stage->AddComponent<AudioSource>();
  music->SetMusic(true);
  music->SetLoop(true);
  stage->AddComponent<StageController>();
}

}  // namespace ak
