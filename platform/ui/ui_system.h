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
#include "platform/ui/rect.h"

namespace ak {
class RenderSystem;
class InputSystem;
}  // namespace ak

namespace ak::ui {

class Canvas;
class TextPainter;

class UiSystem : public EngineSystem {
 public:
  // Captions of a button that cannot be used.
  static constexpr Color kGreyedText{0.42f, 0.4f, 0.38f, 1};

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
  // Whether a press at the centre of this control would reach it: it is shown, and neither
  // a popup nor another control above it takes the press first.
  bool PressReaches(const SceneObject& control) const;
  // The same asked of the current engine's interface; true where there is none, since then
  // nothing can lie over the control either.
  static bool PressWouldReach(const SceneObject& control);

  // Draws the canvases as an overlay of `render` from now on (when not given at construction).
  void DrawWith(RenderSystem& render);
  void Draw(Painter& painter, const Viewport& view);

  // The active canvases' objects in drawing order.
  std::vector<ObjectRef> CanvasOrder() const;
  // From a canvas's creation hook; canvases made before the system are found by it.
  static void Enter(Canvas& canvas);

 private:
  // The screen canvases' span of the reference frame, from the window's shape and fit.
  void FollowScreen();
  struct Capture {
    int pointer;
    ObjectRef target;
  };
  void Add(Canvas& canvas);
  // Canvases in drawing order: gone ones dropped, sorted again only when an order changed.
  const std::vector<Ref<Canvas>>& SortedCanvases() const;
  void DrawCanvas(Canvas& canvas, Painter& painter, const Affine2& canvasToWindow);

  Engine& engine_;
  RenderSystem* render_ = nullptr;
  std::vector<Capture> captures_;
  std::unique_ptr<TextPainter> text_;
  mutable std::vector<Ref<Canvas>> canvases_;
  uint64_t made_ = 0;
  // One layout per element of the canvas being drawn, reused across canvases and frames.
  std::vector<Rect::Layout> layouts_;
  // Per element: it is, or lies on, a button drawn as unusable.
  std::vector<uint8_t> greyed_;
};

}  // namespace ak::ui
