#include <algorithm>
#include <optional>
#include <string>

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
#include "stage/arch_controller.h"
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
// Answers why the tables cannot carry a stage, or nothing when they can.
std::optional<std::string> BootData(Engine& engine) {
  Ref<DataController> data = engine.FindComponent<DataController>();
  if (!data) {
    ObjectRef system = engine.CreateObject("GameSystem");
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
  return data->TablesProblem(static_cast<size_t>(std::max(data->selectedChar, 0)) + 1);
}

// A rectangle on a screen canvas, centred at reference point (x, y) with y down.
ObjectRef Place(Engine& engine, ObjectRef parent, std::string name, float x, float y, Vec2 size) {
  ObjectRef o = engine.CreateObject(std::move(name), parent);
  auto rect = o->AddComponent<ui::Rect>(size);
  rect->SetAnchors({0, 0}, {0, 0});
  // Inside a panel, y runs down from the panel's own top, not the screen's.
  float top = kReferenceHeight;
  if (parent && !parent->GetComponent<ui::Canvas>()) {
    if (Ref<ui::Rect> frame = parent->GetComponent<ui::Rect>()) top = frame->Size().y;
  }
  rect->SetAnchoredPosition({x, top - y});
  return o;
}

// A rectangle filling its parent.
ObjectRef Fill(Engine& engine, ObjectRef parent, std::string name) {
  ObjectRef o = engine.CreateObject(std::move(name), parent);
  auto rect = o->AddComponent<ui::Rect>(Vec2{0, 0});
  rect->SetAnchors({0, 0}, {1, 1});
  return o;
}

ObjectRef AddLabel(Engine& engine, ObjectRef parent, std::string name, float x, float y, Vec2 size,
                   std::string text, float fontSize) {
  ObjectRef o = Place(engine, parent, std::move(name), x, y, size);
  o->AddComponent<ui::Label>(std::move(text), fontSize);
  return o;
}

ObjectRef AddButton(Engine& engine, ObjectRef parent, std::string name, float x, float y, Vec2 size,
                    std::string sprite, std::string caption = {}) {
  ObjectRef o = Place(engine, parent, std::move(name), x, y, size);
  o->AddComponent<ui::Image>(std::move(sprite), Color{0.25f, 0.2f, 0.15f, 0.9f});
  o->AddComponent<ui::Button>();
  if (!caption.empty()) {
    ObjectRef text = Fill(engine, o, o->Name() + "Label");
    text->AddComponent<ui::Label>(std::move(caption), 40);
  }
  return o;
}

ObjectRef AddPanel(Engine& engine, ObjectRef parent, std::string name, Vec2 size) {
  ObjectRef o = Place(engine, parent, std::move(name), kReferenceWidth / 2, kReferenceHeight / 2, size);
  o->AddComponent<ui::Image>(std::string(), Color{0.08f, 0.07f, 0.06f, 0.85f});
  return o;
}

void AddWorld(Engine& engine) {
  ObjectRef camera = engine.CreateObject(Camera::kMainName);
  camera->SetPosition({2.6f, 1.6f, 0});
  camera->AddComponent<Camera>();

  ObjectRef back = engine.CreateObject("StageBGImg");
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
  auto line = [&](const char* name, float y, float size) {
    ObjectRef o = engine.CreateObject(name, panel);
    auto rect = o->AddComponent<ui::Rect>(Vec2{420, 44});
    rect->SetAnchors({0, 0.5f}, {0, 0.5f});
    rect->SetAnchoredPosition({370, y});
    auto label = o->AddComponent<ui::Label>(std::string(), size);
    label->SetAlign(ui::HAlign::kLeft, ui::VAlign::kMiddle);
    return label;
  };
  profile->userIdText = line("UserIdText", 42, 34);
  profile->levelText = line("LevelText", 0, 34);
  profile->scoreText = line("ScoreText", -42, 34);
}

void AddHud(Engine& engine) {
  ObjectRef hud = engine.CreateObject("StageCanvas");
  hud->AddComponent<ui::Canvas>(ui::CanvasMode::kScreen, 0);
  AddProfile(engine, hud);
  Place(engine, hud, "AgeImg", 760, 90, {120, 120})->AddComponent<ui::Image>("GameUI/Stage/Icon_Age_00");
  AddLabel(engine, hud, "WaveLabel", 960, 60, {300, 50}, "WAVE", 36);
  AddLabel(engine, hud, "WaveText", 960, 115, {300, 70}, "1", 64);
  AddLabel(engine, hud, "BossWarningText", 960, 300, {1400, 140}, "WARNING! THE BOSS IS COMING!", 90);
  AddButton(engine, hud, "PauseBtn", 1820, 90, {120, 120}, "GameUI/Stage/PauseBtn");
  AddButton(engine, hud, "SkillBtn", 1740, 900, {220, 220}, "GameUI/Stage/SkillBtn");

  ObjectRef upgrade = Place(engine, hud, "UpgradeGroup", 960, 780, {760, 200});
  AddButton(engine, upgrade, "PowUPBtn", 180, 100, {340, 180}, std::string(), "POWER UP");
  AddButton(engine, upgrade, "HpUPBtn", 580, 100, {340, 180}, std::string(), "HEALTH UP");
  upgrade->AddComponent<UpgradeController>();
  AddThumbControls(engine, hud);
}

void AddPopups(Engine& engine) {
  ObjectRef canvas = engine.CreateObject("PopupCanvas");
  canvas->AddComponent<ui::Canvas>(ui::CanvasMode::kScreen, 10);

  // Made before the stage controller, so its set-up runs while it is still shown.
  ObjectRef over = AddPanel(engine, canvas, "GameoverPopup", {1000, 760});
  over->AddComponent<GameoverPopupController>();
  AddLabel(engine, over, "GameoverTitle", 500, 90, {800, 120}, "GAME OVER", 96);
  Place(engine, over, "PopupAgeImg", 500, 260, {160, 160})
      ->AddComponent<ui::Image>("GameUI/Gameover/Icon_Age_00");
  AddLabel(engine, over, "PopupWaveLabel", 300, 400, {300, 70}, "WAVE", 48);
  AddLabel(engine, over, "PopupWaveText", 700, 400, {300, 70}, "-", 56);
  AddLabel(engine, over, "PopupScoreLabel", 300, 500, {300, 70}, "SCORE", 48);
  AddLabel(engine, over, "PopupScoreText", 700, 500, {300, 70}, "-", 56);
  AddLabel(engine, over, "PopupNoteText", 500, 560, {900, 50}, "", 34);
  AddButton(engine, over, "PopupExitBtn", 500, 650, {360, 110}, std::string(), "EXIT");

  ObjectRef pause = AddPanel(engine, canvas, "PausePopup", {900, 700});
  pause->AddComponent<PausePopupController>();
  AddLabel(engine, pause, "PauseTitle", 450, 90, {700, 120}, "PAUSE", 96);
  AddButton(engine, pause, "ContinueBtn", 450, 260, {520, 110}, std::string(), "CONTINUE");
  AddButton(engine, pause, "RetryBtn", 450, 400, {520, 110}, std::string(), "RETRY");
  AddButton(engine, pause, "ExitBtn", 450, 540, {520, 110}, std::string(), "EXIT");
  AddButton(engine, pause, "CloseBtn", 840, 60, {90, 90}, std::string(), "X");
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
  auto trans = curtain->AddComponent<TransController>();
  trans->open = "open";
  trans->close = "close";

  // The clear banner stays in view while the curtain closes and opens behind it.
  ObjectRef banner = engine.CreateObject("BannerCanvas");
  banner->AddComponent<ui::Canvas>(ui::CanvasMode::kScreen, 30);
  AddLabel(engine, banner, "ClearText", 960, 420, {1200, 160}, "STAGE CLEAR!", 120);
}

}  // namespace

// What the player sees instead of a stage that broken tables would crash: the reason.
void AddDataProblem(Engine& engine, const std::string& problem) {
  engine.CreateObject(Camera::kMainName)->AddComponent<Camera>();
  ObjectRef hud = engine.CreateObject("StageCanvas");
  hud->AddComponent<ui::Canvas>(ui::CanvasMode::kScreen, 0);
  AddLabel(engine, hud, "DataProblemText", 960, 480, {1700, 120}, "The game data is broken.", 72);
  AddLabel(engine, hud, "DataProblemDetail", 960, 600, {1700, 80}, problem, 36);
}

void BuildStageScene(Engine& engine) {
  if (auto problem = BootData(engine)) {
    LogError("The game data is broken, the stage cannot run: " + *problem);
    AddDataProblem(engine, *problem);
    return;
  }
  AddWorld(engine);
  AddCameraAndDecorations(engine);
  AddStageActors(engine);
  AddPopups(engine);
  AddHud(engine);
  AddCurtain(engine);

  ObjectRef stage = engine.CreateObject("StageController");
  auto music = stage->AddComponent<AudioSource>();
  music->SetMusic(true);
  music->SetLoop(true);
  stage->AddComponent<StageController>();
}

}  // namespace ak
