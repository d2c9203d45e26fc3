#pragma once
// Building blocks for the interface of the front-end scenes, laid out on the 1920x1080
// reference with y down as a designer reads a screen.
#include <string>

#include "platform/core/engine.h"
#include "platform/render/color.h"

namespace ak::widgets {

// A screen canvas at the root of the scene.
ObjectRef ScreenCanvas(Engine& engine, std::string name, int sortOrder = 0);
// A rectangle centred at reference point (x, y).
ObjectRef Place(Engine& engine, ObjectRef parent, std::string name, float x, float y, Vec2 size);
// A rectangle filling its parent.
ObjectRef Fill(Engine& engine, ObjectRef parent, std::string name);
// A plain block of colour filling its parent (backgrounds, dimmers).
ObjectRef Backdrop(Engine& engine, ObjectRef parent, std::string name, Color color);
ObjectRef AddLabel(Engine& engine, ObjectRef parent, std::string name, float x, float y, Vec2 size,
                   std::string text, float fontSize, Color color = Color::White());
// A button with a sprite and, when given, a caption on it.
ObjectRef AddButton(Engine& engine, ObjectRef parent, std::string name, float x, float y, Vec2 size,
                    std::string sprite, std::string caption = {}, float fontSize = 44);

}  // namespace ak::widgets
