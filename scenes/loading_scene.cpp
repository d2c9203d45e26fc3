/*
 * Builds the loading screen: a camera, a canvas with a backdrop and text, a progress bar and the
 * object that carries the load controller. The bar is a track with a child fill, tied together by
 * the slider on the track.
 */
#include "app/load_controller.h"
#include "app/object_names.h"
#include "platform/render/camera.h"
#include "platform/ui/image.h"
#include "platform/ui/label.h"
#include "platform/ui/rect.h"
#include "platform/ui/slider.h"
#include "scenes/scene_builders.h"
#include "scenes/ui_widgets.h"

namespace ak {

void BuildLoadingScene(Engine& engine) {
  engine.CreateObject(Camera::kMainName)->AddComponent<Camera>();
  ObjectRef canvas = widgets::ScreenCanvas(engine, "Canvas");
  widgets::Backdrop(engine, canvas, "LoadingBack", Color::Rgba8(28, 22, 18));
  widgets::AddLabel(engine, canvas, "LoadingText", 960, 470, {900, 110}, "Loading...", 72,
                    Color::Rgba8(240, 226, 190));

  // Positions are centres: the bar spans 410 to 1510 across and 578 to 622 down, clear of the
  // text, which ends at 525.
  ObjectRef sliderObj = widgets::Place(engine, canvas, kLoadingSlider, 960, 600, {1100, 44});
  sliderObj->AddComponent<ui::Image>(std::string(), Color::Rgba8(70, 58, 46));
  ObjectRef fill = engine.CreateObject("LoadingFill", sliderObj);
  auto fillRect = fill->AddComponent<ui::Rect>();
  fill->AddComponent<ui::Image>(std::string(), Color::Rgba8(214, 150, 60));
  // Progress is shown, not set by the player.
  auto slider = sliderObj->AddComponent<ui::Slider>(0.f, 1.f, 0.f);
  slider->SetInteractable(false);
  slider->SetFillRect(fillRect);

  engine.CreateObject("LoadSystem")->AddComponent<LoadController>();
}

}  // namespace ak
