#pragma once
// Runs the interface: this frame's pointer events go to the controls (OnInput), and the
// canvases are drawn as an overlay of the render system (world canvases, then screen ones,
// each tree depth first so children draw over their parents).
#include <memory>
#include <optional>
#include <string_view>
#include <vector>

#include "platform/core/engine.h"
#include "platform/input/pointer.h"
#include "platform/render/painter.h"
#include "platform/render/viewport.h"

namespace ak {
class RenderSystem;
class InputSystem;
}  // namespace ak

namespace ak::ui {

class Canvas;
class Rect;
class TextPainter;

class UiSystem : public EngineSystem {
 public:
  // Either may be null: without input no events arrive, without render nothing is drawn.
  UiSystem(Engine& engine, InputSystem* input, RenderSystem* render);
  ~UiSystem() override;

  void OnInput() override;
  void OnObjectDestroyed(SceneObject& object) override;
  // Delivers one event as if it came from the input layer.
  void Dispatch(const PointerEvent& event);
  // The object whose handler is under this reference point, topmost first; absent if none.
  ObjectRef HitTest(Vec2 screen) const;
  // The centre on screen of the named active object's rectangle.
  std::optional<Vec2> CentreOf(std::string_view objectName) const;

  // Draws the canvases as an overlay of `render` from now on (when not given at construction).
  void DrawWith(RenderSystem& render);
  void Draw(Painter& painter, const Viewport& view);

 private:
  struct Capture {
    int pointer;
    ObjectRef target;
  };
  // Canvases in drawing order.
  std::vector<Ref<Canvas>> SortedCanvases() const;

  Engine& engine_;
  RenderSystem* render_ = nullptr;
  std::vector<Capture> captures_;
  std::unique_ptr<TextPainter> text_;
};

}  // namespace ak::ui
