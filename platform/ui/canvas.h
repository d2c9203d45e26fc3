#pragma once
// The root of a UI tree. A screen canvas lays out on the 1920x1080 reference and is scaled
// to fit the 16:9 view; a world canvas lays out in its own units mapped into the world by its
// object's transform and is drawn through a camera (the main camera when none is set).
#include "platform/core/component.h"
#include "platform/render/camera.h"
#include "platform/ui/canvas_elements.h"

namespace ak::ui {

enum class CanvasMode { kScreen, kWorld };

class Canvas : public Component {
 public:
  Canvas() = default;
  explicit Canvas(CanvasMode mode, int sortOrder = 0) : mode_(mode), sortOrder_(sortOrder) {}

  CanvasMode Mode() const { return mode_; }
  void SetMode(CanvasMode m) { mode_ = m; }
  // Higher draws later, and takes pointers first.
  int SortOrder() const { return sortOrder_; }
  // Counts canvases as the ui system meets them: ties in drawing order go by it.
  uint64_t Made() const { return made_; }
  // How often drawing had to look an object's components up again (a changed tree).
  uint64_t ElementLookups() const { return elements_.Lookups(); }
  void SetSortOrder(int order) { sortOrder_ = order; }
  // Used by world canvases; absent means the main camera.
  Ref<Camera> GetCamera() const { return camera_; }
  void SetCamera(Ref<Camera> camera) { camera_ = camera; }
  Ref<Camera> EffectiveCamera() const { return camera_ ? camera_ : Camera::Main(); }

 protected:
  void OnCreate() override;

 private:
  friend class UiSystem;
  CanvasElements elements_;
  bool listed_ = false;
  uint64_t made_ = 0;
  CanvasMode mode_ = CanvasMode::kScreen;
  int sortOrder_ = 0;
  Ref<Camera> camera_;
};

}  // namespace ak::ui
