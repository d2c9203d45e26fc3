#pragma once
// Building blocks for every scene's interface, laid out on the 1920x1080 reference with y
// down as a designer reads a screen. A child is placed in its parent's frame: the screen for
// an object on a canvas, the panel's own top-left corner for one inside a panel, so a panel
// can move or change size and keep its contents.
#include <string>

#include "platform/core/engine.h"
#include "platform/render/color.h"

namespace ak::widgets {

// Text on the light face of a panel or a button.
inline const Color kPanelInk = Color::Rgba8(60, 36, 6);
// Text on the dark backdrops.
inline const Color kLightInk = Color::Rgba8(240, 226, 190);

// A screen canvas at the root of the scene.
ObjectRef ScreenCanvas(Engine& engine, std::string name, int sortOrder = 0);
// A rectangle centred at (x, y) of its parent's frame.
ObjectRef Place(Engine& engine, ObjectRef parent, std::string name, float x, float y, Vec2 size);
// A rectangle filling its parent.
ObjectRef Fill(Engine& engine, ObjectRef parent, std::string name);
// A plain block of colour filling its parent (backgrounds, dimmers).
ObjectRef Backdrop(Engine& engine, ObjectRef parent, std::string name, Color color);
ObjectRef AddLabel(Engine& engine, ObjectRef parent, std::string name, float x, float y, Vec2 size,
                   std::string text, float fontSize, Color color = Color::White());
// A button with a sprite and, when given, a caption on it. A button drawn from the game's
// button art greys its sprite and caption while it cannot be used.
ObjectRef AddButton(Engine& engine, ObjectRef parent, std::string name, float x, float y, Vec2 size,
                    std::string sprite, std::string caption = {}, float fontSize = 44);

// `text` broken into lines of at most `columns` characters at spaces (a longer word keeps a
// line of its own): labels draw each line of their text but do not break it themselves.
std::string Wrapped(const std::string& text, size_t columns);

// A popup on `canvas`: "name" covers the screen, dims what lies behind and takes every press
// while it is shown; its child "name" + "Panel", the drawn panel of `size` at the screen's
// centre, holds the contents. Answers the panel; the popup is its parent. A panel over twice
// as wide as tall is drawn from the wide panel art, so its border keeps its width.
ObjectRef AddPopup(Engine& engine, ObjectRef canvas, const std::string& name, Vec2 size);
// The drawn round close button at the panel's top-right corner.
ObjectRef AddCloseButton(Engine& engine, ObjectRef panel, std::string name);

}  // namespace ak::widgets
