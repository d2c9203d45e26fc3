#include "scenes/ui_widgets.h"

#include <algorithm>

#include "platform/render/camera.h"
#include "platform/ui/button.h"
#include "platform/ui/canvas.h"
#include "platform/ui/image.h"
#include "platform/ui/label.h"
#include "platform/ui/modal.h"
#include "platform/ui/rect.h"

namespace ak::widgets {

namespace {

constexpr const char* kButtonArt = "GameUI/Common/Button";
constexpr const char* kButtonAltArt = "GameUI/Common/ButtonAlt";
constexpr const char* kButtonOffArt = "GameUI/Common/ButtonOff";
constexpr Vec2 kCloseSize{110, 110};
// Wider than any phone held sideways (32:9 and less), so a view that shows more than 16:9
// is dimmed to its edges too.
constexpr Vec2 kDimOverflow{kReferenceWidth, 0};

}  // namespace

ObjectRef ScreenCanvas(Engine& engine, std::string name, int sortOrder) {
  ObjectRef canvas = engine.CreateObject(std::move(name));
  canvas->AddComponent<ui::Canvas>(ui::CanvasMode::kScreen, sortOrder);
  return canvas;
}

ObjectRef Place(Engine& engine, ObjectRef parent, std::string name, float x, float y, Vec2 size) {
  ObjectRef o = engine.CreateObject(std::move(name), parent);
  auto rect = o->AddComponent<ui::Rect>(size);
  // A canvas gets its rectangle only when its creation hook runs, after the scene is built,
  // so a canvas parent counts as one that has it.
  bool framed = parent && (parent->GetComponent<ui::Rect>() || parent->GetComponent<ui::Canvas>());
  if (framed && parent->GetComponent<ui::Canvas>()) {
    // On the screen an element keeps to its third: the left third to the left edge, the
    // right to the right one, the middle to the centre, so on a window wider than 16:9 that
    // shows more the controls and readouts stay at the screen's edges.
    const float side = x < kReferenceWidth / 3 ? 0.f : x > kReferenceWidth * 2 / 3 ? 1.f : 0.5f;
    rect->SetAnchors({side, 1}, {side, 1});
    rect->SetAnchoredPosition({x - side * kReferenceWidth, -y});
  } else if (framed) {
    rect->SetAnchors({0, 1}, {0, 1});
    rect->SetAnchoredPosition({x, -y});
  } else {
    // Without a parent rectangle the units are the canvas's, from its bottom left.
    rect->SetAnchors({0, 0}, {0, 0});
    rect->SetAnchoredPosition({x, kReferenceHeight - y});
  }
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
  bool buttonArt = sprite == kButtonArt || sprite == kButtonAltArt;
  o->AddComponent<ui::Image>(std::move(sprite));
  auto button = o->AddComponent<ui::Button>();
  if (buttonArt) button->SetDisabledSprite(kButtonOffArt);
  if (!caption.empty()) {
    ObjectRef text = Fill(engine, o, o->Name() + "Label");
    // Pale letters in a dark ring read on the teal and the orange faces alike, and on their
    // lighter upper bands.
    auto label = text->AddComponent<ui::Label>(std::move(caption), fontSize, kLightInk);
    label->SetOutline(std::max(4.0f, fontSize * 0.085f));
  }
  return o;
}

// Fills greedily: a word joins the current line while the line, one space and the word fit in
// `columns`. With 5 columns "ab cd ef" gives "ab cd" (2 + 1 + 2 = 5 still fits) and then "ef".
// Runs of spaces collapse, and a newline in the text is kept.
std::string Wrapped(const std::string& text, size_t columns) {
  std::string out, line, word;
  auto endWord = [&] {
    if (word.empty()) return;
    if (!line.empty() && line.size() + 1 + word.size() > columns) {
      out += line + "\n";
      line.clear();
    }
    line += (line.empty() ? "" : " ") + word;
    word.clear();
  };
  // The added space ends the last word, which would otherwise stay in `word` and be lost.
  for (char c : text + " ") {
    if (c == ' ' || c == '\n') {
      endWord();
      if (c == '\n') {
        out += line + "\n";
        line.clear();
      }
    } else {
      word += c;
    }
  }
  return out + line;
}

ObjectRef AddPopup(Engine& engine, ObjectRef canvas, const std::string& name, Vec2 size) {
  ObjectRef popup = Backdrop(engine, canvas, name, Color{0, 0, 0, 0.55f});
  // The anchors from Fill stretch with the canvas, so this size comes on top of the canvas's own:
  // one reference width more across, nothing more in height.
  popup->GetComponent<ui::Rect>()->SetSize(kDimOverflow);
  popup->AddComponent<ui::Modal>();
  // Centred in the screen, not in the wider dimmer.
  ObjectRef panel = engine.CreateObject(name + "Panel", popup);
  auto rect = panel->AddComponent<ui::Rect>(size);
  rect->SetAnchors({0.5f, 0.5f}, {0.5f, 0.5f});
  panel->AddComponent<ui::Image>(size.x > 2 * size.y ? "GameUI/Common/PanelWide" : "GameUI/Common/Panel");
  return panel;
}

ObjectRef AddCloseButton(Engine& engine, ObjectRef panel, std::string name) {
  ObjectRef o = engine.CreateObject(std::move(name), panel);
  auto rect = o->AddComponent<ui::Rect>(kCloseSize);
  rect->SetAnchors({1, 1}, {1, 1});
  // Inside the panel's border, clear of its rounded corner.
  rect->SetAnchoredPosition({-kCloseSize.x / 2 - 20, -kCloseSize.y / 2 - 20});
  o->AddComponent<ui::Image>("GameUI/Common/CloseBtn");
  o->AddComponent<ui::Button>();
  return o;
}

}  // namespace ak::widgets
