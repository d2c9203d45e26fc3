#pragma once
// A canvas's objects in drawing order with the components drawing needs, kept from frame to
// frame: each frame's walk only checks that every object is still the one kept there with
// the same components, and looks components up again only where something changed.
#include <cstdint>
#include <vector>

#include "platform/core/ref.h"

namespace ak {
class SceneObject;
}

namespace ak::ui {

class Rect;
class Image;
class Button;
class Label;

class CanvasElements {
 public:
  struct Element {
    Id object;
    uint64_t signature = 0;
    // The element whose rectangle this one lays out in; -1 when its parent has none.
    int parentRect = -1;
    // An object rooting a canvas of its own: drawn with that one, its subtree not here.
    bool ownCanvas = false;
    Ref<Rect> rect;
    Ref<Image> image;
    Ref<Button> button;
    Ref<Label> label;
  };

  // Brings the list up to date with the active part of the tree under `root`.
  void Refresh(const SceneObject& root);
  const std::vector<Element>& Items() const { return items_; }
  // How many elements had to be looked up again since the canvas was made.
  uint64_t Lookups() const { return lookups_; }

 private:
  void Visit(const SceneObject& o, bool root, int parentRect, size_t& n);
  std::vector<Element> items_;
  uint64_t lookups_ = 0;
};

}  // namespace ak::ui
