/*
 * Walks a canvas's tree depth first and overwrites a flat list slot by slot, so an unchanged
 * object costs one signature and no component lookups. Refresh starts the walk and trims the slots
 * it did not reach; Visit fills one slot, then recurses with the shared counter n.
 */
#include "platform/ui/canvas_elements.h"

#include "platform/core/object.h"
#include "platform/ui/button.h"
#include "platform/ui/canvas.h"
#include "platform/ui/image.h"
#include "platform/ui/label.h"
#include "platform/ui/rect.h"

namespace ak::ui {

namespace {

// Changes when a component is added, goes, or starts going.
uint64_t Signature(const SceneObject& o) {
  uint64_t h = o.Components().size();
  for (const auto& c : o.Components()) {
    Id id = c->id();
    // The id is doubled to free its lowest bit for the destroying flag.
    h = h * 0x100000001b3ull ^ ((uint64_t{id.generation} << 32 | id.index) * 2 + (c->IsDestroying() ? 1 : 0));
  }
  return h;
}

}  // namespace

void CanvasElements::Refresh(const SceneObject& root) {
  size_t n = 0;
  Visit(root, true, -1, n);
  items_.resize(n);
}

void CanvasElements::Visit(const SceneObject& o, bool root, int parentRect, size_t& n) {
  if (!o.ActiveInHierarchy()) return;
  Id id = o.Ref().id();
  uint64_t signature = Signature(o);
  if (n == items_.size()) items_.emplace_back();
  Element& e = items_[n];
  // Slots are matched by position: an object inserted early shifts the later ones, which all look
  // their components up again.
  if (e.object != id || e.signature != signature) {
    ++lookups_;
    e.object = id;
    e.signature = signature;
    e.ownCanvas = !root && o.GetComponent<Canvas>();
    e.rect = o.GetComponent<Rect>();
    e.image = o.GetComponent<Image>();
    e.button = o.GetComponent<Button>();
    e.label = o.GetComponent<Label>();
  }
  e.parentRect = parentRect;
  int self = static_cast<int>(n++);
  if (e.ownCanvas) return;
  // Read before the children's entries may move the list.
  int childParent = e.rect ? self : -1;
  for (int i = 0; i < o.ChildCount(); ++i) {
    if (const SceneObject* child = o.Child(i).Get()) Visit(*child, false, childParent, n);
  }
}

}  // namespace ak::ui
