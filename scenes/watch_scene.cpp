/*
 * Builds the watch scene: a camera, a canvas with a tinted backdrop and a panel holding a message
 * and a way back, and last the WatchController, added once those named objects exist.
 */
#include "app/object_names.h"
#include "frontend/watch_controller.h"
#include "platform/core/engine.h"
#include "platform/render/camera.h"
#include "platform/ui/image.h"
#include "scenes/scene_builders.h"
#include "scenes/ui_widgets.h"

namespace ak {

void BuildWatchScene(Engine& engine) {
  engine.CreateObject(Camera::kMainName)->AddComponent<Camera>();
  ObjectRef canvas = widgets::ScreenCanvas(engine, "Canvas");
  widgets::Fill(engine, canvas, "WatchBack")
      ->AddComponent<ui::Image>("GameUI/Common/Backdrop", Color{0.45f, 0.45f, 0.45f, 1});
  ObjectRef panel = widgets::Place(engine, canvas, "WatchPanel", 960, 500, {1500, 560});
  panel->AddComponent<ui::Image>("GameUI/Common/Panel");
  widgets::AddLabel(engine, panel, kWatchMessage, 750, 220, {1380, 300}, "Fetching the replay...", 44,
                    widgets::kPanelInk);
  // Measured from the panel's top-left corner, the message spans y 70 to 370 and this button 390
  // to 510, inside the panel's 560.
  widgets::AddButton(engine, panel, kWatchBackButton, 750, 450, {320, 120}, "GameUI/Common/Button", "BACK");
  engine.CreateObject("WatchSystem")->AddComponent<WatchController>();
}

}  // namespace ak
