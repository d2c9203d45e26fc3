#include <string>

#include "app/object_names.h"
#include "app/system_controller.h"
#include "data/data_controller.h"
#include "frontend/msg_popup_controller.h"
#include "frontend/ready_controller.h"
#include "platform/anim/skeleton.h"
#include "platform/audio/audio_source.h"
#include "platform/core/object.h"
#include "platform/render/camera.h"
#include "platform/ui/image.h"
#include "platform/ui/label.h"
#include "scenes/front_music.h"
#include "scenes/scene_builders.h"
#include "scenes/settings_popup.h"
#include "scenes/ui_widgets.h"

namespace ak {

namespace {

// How many buttons and previews are made, whatever the number of rows in the character table; both
// loops check the table's size before they read a row.
constexpr int kCharacters = 3;
// The selection group and the character buttons share this x, so they stay in one column.
constexpr float kButtonLineX = 260;
const Color kInk = widgets::kLightInk;

// The run-long objects the title makes, for a run that opens this scene directly: the
// tables from the resources and the desktop test user, whose record the scene refreshes.
Ref<DataController> RunData(Engine& engine) {
  // Coming from the title, the holder already exists and is used as it is, with no tables loaded
  // again and no test user added.
  if (Ref<DataController> data = engine.FindComponent<DataController>()) return data;
  ObjectRef system = engine.CreateObject(kGameSystemObject);
  system->AddComponent<SystemController>();
  Ref<DataController> data = system->AddComponent<DataController>();
  data->GetStageData();
  data->GetEnemyData();
  data->GetCharData();
  data->GetWeaponData();
  UserData stand;
  stand.uID = "UTest";
  data->userData.push_back(stand);
  return data;
}

// The previews get the same place and size, so as built the figures stand on top of one another;
// the index in the name tells them apart.
void AddPreview(Engine& engine, ObjectRef canvas, const DataController& data, int i) {
  // The figure stands on its origin: the rectangle's centre is where the feet go.
  ObjectRef o = widgets::Place(engine, canvas, "Spine_Character_" + std::to_string(i), 900, 840, {520, 620});
  auto skeleton = o->AddComponent<anim::Skeleton>();
  skeleton->surface = anim::Surface::kInterface;
  skeleton->pixelsPerUnit = 250;
  // The character's own figure of the first age, standing by.
  if (static_cast<size_t>(i) < data.charData.size()) {
    // A character with cName Abc gets the rig Objects/Player/Abc_0. Without a table row the object
    // and its skeleton still exist, but no rig or animation is named.
    skeleton->rigPath = "Objects/Player/" + data.charData[static_cast<size_t>(i)].cName + "_0";
    skeleton->startAnimation = "idle";
  }
}

void AddMessagePopup(Engine& engine, ReadyController& ready) {
  ObjectRef canvas = widgets::ScreenCanvas(engine, "PopupCanvas", 10);
  ObjectRef panel = widgets::AddPopup(engine, canvas, kMsgPopup, {900, 480});
  // The text comes first: the popup takes the first label among its objects.
  widgets::AddLabel(engine, panel, "MsgText", 450, 175, {820, 230}, "", 40, widgets::kPanelInk);
  widgets::AddButton(engine, panel, kMsgOkButton, 450, 360, {320, 120}, "GameUI/Common/Button", "OK");
  ObjectRef popup = panel->Parent();
  popup->AddComponent<MsgPopupController>();
  ready.MsgPopup = popup;
}

}  // namespace

void BuildReadyScene(Engine& engine) {
  Ref<DataController> data = RunData(engine);

  engine.CreateObject(Camera::kMainName)->AddComponent<Camera>();
  ObjectRef canvas = widgets::ScreenCanvas(engine, "Canvas");
  // The title's backdrop, dimmed so the cards and texts stand out.
  widgets::Fill(engine, canvas, "ReadyBack")
      ->AddComponent<ui::Image>("GameUI/Common/Backdrop", Color{0.45f, 0.45f, 0.45f, 1});

  widgets::AddLabel(engine, canvas, "UserIdCaption", 330, 70, {100, 60}, "ID", 40, kInk);
  // Ids may be 64 bytes: a long one shrinks, then is cut with an ellipsis.
  widgets::AddLabel(engine, canvas, kUserIdText, 700, 70, {600, 60}, "", 44, kInk)
      ->GetComponent<ui::Label>()
      ->SetShrinkToFit(26);
  widgets::AddLabel(engine, canvas, "GameScoreCaption", 1110, 70, {180, 60}, "BEST", 40, kInk);
  widgets::AddLabel(engine, canvas, kGameScoreText, 1380, 70, {340, 60}, "", 44, kInk);

  widgets::Place(engine, canvas, kSelectGroup, kButtonLineX, 560, {10, 10});
  for (int i = 0; i < kCharacters; ++i) {
    std::string caption = static_cast<size_t>(i) < data->charData.size()
                              ? data->charData[static_cast<size_t>(i)].cName
                              : "Character " + std::to_string(i + 1);
    widgets::AddButton(engine, canvas, CharacterButton(i), kButtonLineX, 330.f + 230.f * i, {380, 180},
                       "GameUI/Common/ButtonAlt", caption);
  }
  for (int i = 0; i < kCharacters; ++i) AddPreview(engine, canvas, *data, i);

  // Below REPORT, clear of it.
  widgets::Place(engine, canvas, kCharacterInfo, 1470, 510, {520, 520})
      ->AddComponent<ui::Image>("Objects/Ready/Info_Character_00");
  widgets::AddLabel(engine, canvas, "CharPowerCaption", 1380, 805, {240, 60}, "POWER", 40, kInk);
  widgets::AddLabel(engine, canvas, kCharPowerText, 1620, 805, {240, 60}, "", 48, kInk);
  widgets::AddLabel(engine, canvas, "CharHealthCaption", 1380, 870, {240, 60}, "HEALTH", 40, kInk);
  widgets::AddLabel(engine, canvas, kCharHealthText, 1620, 870, {240, 60}, "", 48, kInk);

  // DAILY beside START, both clear of the preview's frame; under the characters, the rank on
  // today's board and, beside SOUND, what DAILY could not do.
  widgets::AddButton(engine, canvas, kStartButton, 1570, 990, {400, 130}, "GameUI/Common/Button", "START",
                     60);
  widgets::AddButton(engine, canvas, kDailyButton, 1262, 990, {180, 130}, "GameUI/Common/ButtonAlt", "DAILY");
  widgets::AddLabel(engine, canvas, kDailyRankText, 335, 920, {590, 66}, "", 32, kInk);
  widgets::AddLabel(engine, canvas, kDailyNoteText, 440, 1010, {380, 90}, "", 28, kInk);
  widgets::AddButton(engine, canvas, kBackButton, 130, 70, {200, 100}, "GameUI/Common/ButtonAlt", "BACK");
  // Under BACK as REPORT is under RANK, above the characters: a checked run to watch.
  widgets::AddButton(engine, canvas, kWatchButton, 130, 190, {200, 90}, "GameUI/Common/ButtonAlt", "WATCH");
  widgets::AddButton(engine, canvas, kRankButton, 1790, 70, {220, 100}, "GameUI/Common/ButtonAlt", "RANK");
  widgets::AddButton(engine, canvas, kReportButton, 1790, 190, {220, 100}, "GameUI/Common/ButtonAlt",
                     "REPORT");

  AddSettings(engine, canvas);

  ObjectRef controller = engine.CreateObject("ReadySystem");
  auto music = controller->AddComponent<AudioSource>();
  music->SetClip(kFrontMusic);
  music->SetMusic(true);
  auto ready = controller->AddComponent<ReadyController>();
  AddMessagePopup(engine, *ready);
}

}  // namespace ak
