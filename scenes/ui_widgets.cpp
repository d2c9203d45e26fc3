#include "scenes/ui_widgets.h"

#include "platform/render/camera.h"
#include "platform/ui/button.h"
#include "platform/ui/canvas.h"
#include "platform/ui/image.h"
#include "platform/ui/label.h"
#include "platform/ui/rect.h"

namespace ak::widgets {

ObjectRef ScreenCanvas(Engine& engine, std::string name, int sortOrder) {
  ObjectRef canvas = engine.CreateObject(std::move(name));
  canvas->AddComponent<ui::Canvas>(ui::CanvasMode::kScreen, sortOrder);
  return canvas;
}

ObjectRef Place(Engine& engine, ObjectRef parent, std::string name, float x, float y, Vec2 size) {
  ObjectRef o = engine.CreateObject(std::move(name), parent);
  auto rect = o->AddComponent<ui::Rect>(size);
  rect->SetAnchors({0, 0}, {0, 0});
  rect->SetAnchoredPosition({x, kReferenceHeight - y});
  return o;
}

ObjectRef Fill(Engine& engine, ObjectRef parent, std::string name) {
  ObjectRef o = engine.CreateObject(std::move(name), parent);
  auto rect = o->AddComponent<ui::Rect>(Vec2{0, 0});
  rect->SetAnchors({0, 0}, {1, 1});
  return o;
}

ObjectRef Backdrop(Engine& engine, ObjectRef parent, std::string name, Color color) {
  ObjectRef o = Fill(engine, parent, std::move(name));
  o->AddComponent<ui::Image>(std::string(), color);
  return o;
}

ObjectRef AddLabel(Engine& engine, ObjectRef parent, std::string name, float x, float y, Vec2 size,
                   std::string text, float fontSize, Color color) {
  ObjectRef o = Place(engine, parent, std::move(name), x, y, size);
  o->AddComponent<ui::Label>(std::move(text), fontSize, color);
  return o;
}

ObjectRef AddButton(Engine& engine, ObjectRef parent, std::string name, float x, float y, Vec2 size,
                    std::string sprite, std::string caption, float fontSize) {
  ObjectRef o = Place(engine, parent, std::move(name), x, y, size);
  o->AddComponent<ui::Image>(std::move(sprite));
  o->AddComponent<ui::Button>();
  if (!caption.empty()) {
    ObjectRef text = Fill(engine, o, o->Name() + "Label");
    text->AddComponent<ui::Label>(std::move(caption), fontSize, Color::Rgba8(60, 36, 6));
  }
  return o;
}

}  // namespace ak::widgets
