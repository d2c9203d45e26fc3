#include "app/object_names.h"
#include "app/system_controller.h"
#include "data/data_controller.h"
#include "frontend/title_controller.h"
#include "platform/audio/audio_source.h"
#include "platform/render/camera.h"
#include "platform/ui/image.h"
#include "platform/ui/label.h"
#include "scenes/front_music.h"
#include "scenes/scene_builders.h"
#include "scenes/settings_popup.h"
#include "scenes/ui_widgets.h"

namespace ak {

void BuildTitleScene(Engine& engine) {
  // The run-long holder of the scene changer and the tables; the changer keeps it across
  // every later load. A way back here (from the stage's broken-data screen) finds it kept.
  if (!engine.FindComponent<SystemController>()) {
    ObjectRef system = engine.CreateObject(kGameSystemObject);
    system->AddComponent<SystemController>();
    if (!engine.FindComponent<DataController>()) system->AddComponent<DataController>();
  }

  engine.CreateObject(Camera::kMainName)->AddComponent<Camera>();
  ObjectRef canvas = widgets::ScreenCanvas(engine, "Canvas");
  widgets::Fill(engine, canvas, "TitleBack")->AddComponent<ui::Image>("GameUI/Common/Backdrop");
  widgets::AddLabel(engine, canvas, "TitleText", 960, 330, {1400, 220}, "AGE KEEPER", 180,
                    Color::Rgba8(240, 200, 110));
  widgets::AddLabel(engine, canvas, "SubtitleText", 960, 480, {1400, 80}, "Hold the line through three ages",
                    48, Color::Rgba8(220, 210, 180));
  widgets::AddButton(engine, canvas, kLoginButton, 960, 700, {520, 150}, "GameUI/Common/Button", "LOGIN", 64);
  // What the last press led to, two lines on a dark plate so they read over the hills.
  widgets::AddLabel(engine, canvas, kStatusText, 960, 868, {1200, 124}, "", 40, Color::Rgba8(250, 240, 215))
      ->AddComponent<ui::Image>(std::string(), Color::Rgba8(24, 16, 12, 200));
  auto version = widgets::AddLabel(engine, canvas, kVersionText, 1700, 1030, {400, 60}, "", 34,
                                   Color::Rgba8(200, 190, 170))
                     ->GetComponent<ui::Label>();
  version->SetAlign(ui::HAlign::kRight, ui::VAlign::kMiddle);

  AddSettings(engine, canvas);

  ObjectRef title = engine.CreateObject("TitleSystem");
  auto music = title->AddComponent<AudioSource>();
  music->SetClip(kFrontMusic);
  music->SetMusic(true);
  title->AddComponent<TitleController>();
}

}  // namespace ak
