// The scenes' widget library: where a child lands in its parent's frame, and text broken
// into lines for labels.
#include "scenes/ui_widgets.h"

#include <gtest/gtest.h>

#include "platform/ui/canvas.h"
#include "platform/ui/rect.h"
#include "tests/support/test_engine.h"

namespace ak {
namespace {

class Widgets : public test::TestEngine {};

TEST_F(Widgets, AChildIsPlacedInItsPanelsFrameAndAPanelChildOfACanvasOnTheScreen) {
  ObjectRef canvas = widgets::ScreenCanvas(engine, "Canvas");
  ObjectRef panel = widgets::Place(engine, canvas, "Panel", 960, 540, {900, 500});
  ObjectRef corner = widgets::Place(engine, panel, "Corner", 50, 25, {100, 50});
  ObjectRef inner = widgets::Place(engine, corner, "Inner", 50, 25, {20, 10});
  Step();
  auto at = [](ObjectRef o) { return *ui::RectOnScreen(*o->GetComponent<ui::Rect>()); };
  EXPECT_EQ(at(panel), (std::array<float, 4>{510, 290, 900, 500}));
  EXPECT_EQ(at(corner), (std::array<float, 4>{510, 290, 100, 50})) << "from the panel's top left";
  EXPECT_EQ(at(inner), (std::array<float, 4>{550, 310, 20, 10}));
  // The panel grows and moves: its contents stay at their place in it.
  panel->GetComponent<ui::Rect>()->SetSize({1000, 600});
  EXPECT_EQ(at(corner), (std::array<float, 4>{460, 240, 100, 50}));
}

TEST(Wrapped, BreaksAtSpacesWithinTheColumns) {
  const std::tuple<const char*, size_t, const char*> cases[] = {
      {"short", 10, "short"},
      {"one two three four", 9, "one two\nthree\nfour"},
      {"a verylongword b", 4, "a\nverylongword\nb"},
      {"kept\nbreak here", 20, "kept\nbreak here"},
      {"", 5, ""},
  };
  for (auto [text, columns, lines] : cases) EXPECT_EQ(widgets::Wrapped(text, columns), lines) << text;
}

}  // namespace
}  // namespace ak
