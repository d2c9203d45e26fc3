/*
 * Keeps the list of canvases, routes pointer events to objects and draws each canvas through the
 * map its mode calls for. A press is hit-tested and captures its target; later moves and the
 * release of that pointer go to the captured object. Hit testing runs through the canvases in the
 * reverse of drawing order, both from SortedCanvases, so what shows on top gets the press first.
 * Drawing goes through each canvas's elements in order, so that a parent's layout is ready when
 * its children need it.
 */
#include "platform/ui/ui_system.h"

#include <algorithm>
#include <array>
#include <cmath>

#include "platform/input/input_system.h"
#include "platform/render/camera.h"
#include "platform/render/render_system.h"
#include "platform/render/world_matrix.h"
#include "platform/ui/button.h"
#include "platform/ui/canvas.h"
#include "platform/ui/image.h"
#include "platform/ui/label.h"
#include "platform/ui/modal.h"
#include "platform/ui/pointer_handler.h"
#include "platform/ui/rect.h"
#include "platform/ui/text_painter.h"

namespace ak::ui {

namespace {

// Calls `visit` on the canvas's objects in drawing order: parents before children, children
// in order; objects rooting a canvas of their own are drawn with that one instead.
template <class Visit>
void Walk(const SceneObject& o, bool root, Visit&& visit) {
  if (!o.ActiveInHierarchy()) return;
  // The starting object has a Canvas itself; without the flag the walk would end at once.
  if (!root && o.GetComponent<Canvas>()) return;
  visit(o);
  for (int i = 0; i < o.ChildCount(); ++i) Walk(*o.Child(i), false, visit);
}

// The point is taken back into the rectangle's own frame, so a turned rectangle is tested by its
// true shape and not by its bounding box. Points on the edge count as inside.
bool Inside(const Rect& rect, Vec2 screen) {
  auto local = ScreenToRectLocal(rect, screen);
  if (!local) return false;
  auto b = rect.LocalBox();
  return local->x >= b[0] && local->x <= b[0] + b[2] && local->y >= b[1] && local->y <= b[1] + b[3];
}

// An object lies within itself too, so a popup's own object can take presses.
bool Within(const SceneObject& o, const SceneObject& root) {
  for (const SceneObject* at = &o; at; at = at->Parent().Get()) {
    if (at == &root) return true;
  }
  return false;
}

// PointerHandler is a base beside Component, not under it, hence the dynamic_cast. An object may
// carry several handlers; they come out in component order.
std::vector<PointerHandler*> Handlers(const SceneObject& o) {
  std::vector<PointerHandler*> out;
  for (const auto& c : o.Components()) {
    if (c->IsDestroying()) continue;
    if (auto* h = dynamic_cast<PointerHandler*>(c.get())) out.push_back(h);
  }
  return out;
}

}  // namespace

namespace {

// A flat fill that DrawCanvas holds back until it knows whether the next drawing hides it.
struct PendingFill {
  Affine2 m;
  Box box;
  Color color;
  // The window rectangle an unturned fill covers, as the painter works it out.
  std::array<float, 4> WindowRect() const {
    // Two opposite corners are enough only without a turn; min and fabs allow for a mirrored axis,
    // such as the flipped y.
    Vec2 lo = m.Apply({box.x, box.y}), hi = m.Apply({box.x + box.w, box.y + box.h});
    return {std::min(lo.x, hi.x), std::min(lo.y, hi.y), std::fabs(hi.x - lo.x), std::fabs(hi.y - lo.y)};
  }
  // An unturned opaque fill replaces every pixel of an earlier unturned one on the same rectangle.
  bool Covers(const PendingFill& under) const {
    auto unturned = [](const Affine2& x) { return x.b == 0 && x.c == 0; };
    // The rectangles must match exactly; a near miss only means that both fills are painted.
    return Color::To8(color.a) == 255 && unturned(m) && unturned(under.m) &&
           WindowRect() == under.WindowRect();
  }
};

// World canvases sit in the scene, under the screen's; then by sort order, then creation.
bool DrawsBefore(const Ref<Canvas>& a, const Ref<Canvas>& b) {
  bool aw = a->Mode() == CanvasMode::kWorld, bw = b->Mode() == CanvasMode::kWorld;
  if (aw != bw) return aw;
  if (a->SortOrder() != b->SortOrder()) return a->SortOrder() < b->SortOrder();
  // Add gives each canvas its own number, so no ties remain and std::sort, which is not stable,
  // still yields one fixed order.
  return a->Made() < b->Made();
}

}  // namespace

UiSystem::UiSystem(Engine& engine, InputSystem* input, RenderSystem* render) : engine_(engine) {
  // Canvases already made, inactive ones too: one deactivated after its creation is not
  // created again when it comes back. Entered here: the engine lists this system only later.
  auto enterTree = [this](auto& self, SceneObject& o) -> void {
    for (const Ref<Canvas>& c : o.GetComponents<Canvas>()) Add(*c);
    for (int i = 0; i < o.ChildCount(); ++i) {
      if (SceneObject* child = o.Child(i).Get()) self(self, *child);
    }
  };
  for (const ObjectRef& root : engine.RootObjects()) {
    if (SceneObject* o = root.Get()) enterTree(enterTree, *o);
  }
  if (input) {
    input->SetClickResolver([this](std::string_view name) { return CentreOf(name); });
  }
  if (render) DrawWith(*render);
  // Comes after DrawWith, because without render_ only the plain span can be set.
  FollowScreen();
}

void UiSystem::FollowScreen() {
  if (!render_) return Rect::SetScreenSpan(0, kReferenceWidth);
  const Viewport& v = render_->View();
  if (v.fit != ViewFit::kExpand || v.scale <= 0 || v.offset.x <= 0)
    return Rect::SetScreenSpan(0, kReferenceWidth);
  Rect::SetScreenSpan(-v.offset.x / v.scale, static_cast<float>(v.windowWidth) / v.scale);
}

// Only the first call counts: a second overlay would draw the interface twice.
void UiSystem::DrawWith(RenderSystem& render) {
  if (render_) return;
  render_ = &render;
  text_ = std::make_unique<TextPainter>(engine_.settings().GetOr("font", ""));
  render.AddOverlay(0, [this](Painter& p, const Viewport& v) { Draw(p, v); });
}

UiSystem::~UiSystem() {
  // The span is static and outlives this system, so it goes back to the plain frame.
  Rect::SetScreenSpan(0, kReferenceWidth);
}

void UiSystem::OnInput() {
  // The window may have changed shape since the last frame.
  FollowScreen();
  auto* input = engine_.GetSystem<InputSystem>();
  if (!input) return;
  // Copied: a handler may change the scene, but the input's list is this frame's, fixed.
  std::vector<PointerEvent> events = input->PointerEvents();
  for (const PointerEvent& e : events) Dispatch(e);
}

void UiSystem::OnObjectDestroyed(SceneObject& object) {
  ObjectRef gone = object.Ref();
  std::erase_if(captures_, [&](const Capture& c) { return c.target.id() == gone.id(); });
}

// A pointer has at most one capture, so a drag keeps reaching the control it began on even after
// leaving its rectangle. A move or release without a capture is dropped.
void UiSystem::Dispatch(const PointerEvent& e) {
  auto captured =
      std::find_if(captures_.begin(), captures_.end(), [&](const Capture& c) { return c.pointer == e.id; });
  switch (e.kind) {
    case PointerEvent::Kind::kDown: {
      if (captured != captures_.end()) captures_.erase(captured);  // a lost release
      ObjectRef target = HitTest(e.position);
      if (!target) return;
      // Captured before the handlers run, so that if one destroys the target, OnObjectDestroyed
      // finds the entry to remove.
      captures_.push_back({e.id, target});
      for (PointerHandler* h : Handlers(*target)) h->OnPointerDown(e);
      return;
    }
    case PointerEvent::Kind::kMove:
      if (captured == captures_.end() || !captured->target) return;
      // The handler list is built once, before the first call, so `captured` is not touched again
      // even if a handler changes captures_.
      for (PointerHandler* h : Handlers(*captured->target)) h->OnPointerDrag(e);
      return;
    case PointerEvent::Kind::kUp: {
      if (captured == captures_.end()) return;
      // Copied out first, because the erase makes `captured` unusable. The pointer is already free
      // when the handlers run.
      ObjectRef target = captured->target;
      captures_.erase(captured);
      if (!target) return;
      for (PointerHandler* h : Handlers(*target)) h->OnPointerUp(e);
      return;
    }
  }
}

// Does nothing while there is no UiSystem; canvases made before it are collected by its
// constructor.
void UiSystem::Enter(Canvas& canvas) {
  if (UiSystem* ui = Engine::Current().GetSystem<UiSystem>()) ui->Add(canvas);
}

void UiSystem::Add(Canvas& canvas) {
  // A canvas can arrive both from the constructor's walk and through Enter; the flag keeps it from
  // being listed and numbered twice.
  if (canvas.listed_) return;
  canvas.listed_ = true;
  canvas.made_ = ++made_;
  canvases_.emplace_back(&canvas);
}

const std::vector<Ref<Canvas>>& UiSystem::SortedCanvases() const {
  // Dead canvases have to go before the sort, since DrawsBefore dereferences each entry.
  std::erase_if(canvases_, [](const Ref<Canvas>& r) {
    Canvas* c = r.Get();
    return !c || c->IsDestroying();
  });
  // Checked at each call, so a changed mode or sort order takes effect without the canvas having
  // to report it.
  if (!std::is_sorted(canvases_.begin(), canvases_.end(), DrawsBefore))
    std::sort(canvases_.begin(), canvases_.end(), DrawsBefore);
  return canvases_;
}

std::vector<ObjectRef> UiSystem::CanvasOrder() const {
  std::vector<ObjectRef> out;
  for (const Ref<Canvas>& c : SortedCanvases()) {
    if (c->object().ActiveInHierarchy()) out.push_back(c->object().Ref());
  }
  return out;
}

ObjectRef UiSystem::HitTest(Vec2 screen) const {
  // Copied: a canvas may be added while the list is walked.
  std::vector<Ref<Canvas>> canvases = SortedCanvases();
  // Topmost first: last drawn is on top.
  std::vector<const SceneObject*> order;
  // Each canvas's objects are gathered in drawing order and then reversed: A, its child B, then
  // A's sibling C are tested as C, B, A.
  for (auto c = canvases.rbegin(); c != canvases.rend(); ++c) {
    std::vector<const SceneObject*> drawn;
    Walk((*c)->object(), true, [&](const SceneObject& o) { drawn.push_back(&o); });
    order.insert(order.end(), drawn.rbegin(), drawn.rend());
  }
  // The topmost shown popup keeps every press to itself.
  const SceneObject* modal = nullptr;
  for (const SceneObject* o : order) {
    if (o->GetComponent<Modal>()) {
      modal = o;
      break;
    }
  }
  for (const SceneObject* o : order) {
    // A press outside the popup thus hits nothing instead of falling through to what lies behind
    // it.
    if (modal && !Within(*o, *modal)) continue;
    Ref<Rect> rect = o->GetComponent<Rect>();
    // An object without handlers does not stop a press, which goes on to whatever lies beneath.
    if (!rect || Handlers(*o).empty()) continue;
    if (Inside(*rect, screen)) return o->Ref();
  }
  return {};
}

bool UiSystem::PressReaches(const SceneObject& control) const {
  if (!control.ActiveInHierarchy()) return false;
  Ref<Rect> rect = control.GetComponent<Rect>();
  if (!rect) return false;
  std::optional<Vec2> centre = RectCentreOnScreen(*rect);
  if (!centre) return false;
  ObjectRef hit = HitTest(*centre);
  // The control itself has to be hit; a child with handlers of its own over the centre makes this
  // false.
  return hit && hit.id() == control.id();
}

bool UiSystem::PressWouldReach(const SceneObject& control) {
  Engine* engine = Engine::CurrentOrNull();
  const UiSystem* ui = engine ? engine->GetSystem<UiSystem>() : nullptr;
  // With no interface system there is nothing that could block the press, so the answer is yes.
  return !ui || ui->PressReaches(control);
}

std::optional<Vec2> UiSystem::CentreOf(std::string_view objectName) const {
  ObjectRef o = engine_.Find(objectName);
  if (!o) return std::nullopt;
  Ref<Rect> rect = o->GetComponent<Rect>();
  if (!rect) return std::nullopt;
  return RectCentreOnScreen(*rect);
}

void UiSystem::Draw(Painter& painter, const Viewport& view) {
  // Read from the right: y is flipped from up to down, then the frame is scaled and moved into the
  // window. At scale 0.5 and offset (0, 10), canvas point (100, 0) lands at (50, 550).
  Affine2 screenToWindow = Affine2::Translate(view.offset) * Affine2::Scale({view.scale, view.scale}) *
                           Affine2::Translate({0, kReferenceHeight}) * Affine2::Scale({1, -1});
  for (const Ref<Canvas>& ref : SortedCanvases()) {
    Canvas* canvas = ref.Get();
    if (!canvas || !canvas->object().ActiveInHierarchy()) continue;
    if (canvas->Mode() == CanvasMode::kWorld) {
      Ref<Camera> camera = canvas->EffectiveCamera();
      if (!camera) continue;
      DrawCanvas(*canvas, painter, camera->WorldToWindow(view));
    } else {
      DrawCanvas(*canvas, painter, screenToWindow);
    }
  }
}

void UiSystem::DrawCanvas(Canvas& canvas, Painter& painter, const Affine2& canvasToWindow) {
  canvas.elements_.Refresh(canvas.object());
  const std::vector<CanvasElements::Element>& items = canvas.elements_.Items();
  bool world = canvas.Mode() == CanvasMode::kWorld;
  Affine2 canvasToWorld = world ? LocalToWorldMatrix(canvas.object()) : Affine2{};
  // Both arrays run parallel to items and are indexed by parentRect. greyed_ is zeroed because
  // skipped elements never write their entry.
  layouts_.resize(items.size());
  greyed_.assign(items.size(), 0);
  // A plain fill waits for the next drawing: when that is an opaque unturned fill of the very
  // same box (a full bar over its track) it would cover every pixel, so it is left out.
  std::optional<PendingFill> pending;
  // Whatever paints directly must flush first, or the held fill would come out on top of it.
  auto flush = [&] {
    if (pending) painter.Fill(pending->m, pending->box, pending->color);
    pending.reset();
  };
  for (size_t i = 0; i < items.size(); ++i) {
    const CanvasElements::Element& e = items[i];
    if (e.ownCanvas) continue;
    const Rect* rect = e.rect.Get();
    if (!rect) continue;
    const Rect::Layout* parent = e.parentRect >= 0 ? &layouts_[static_cast<size_t>(e.parentRect)] : nullptr;
    // The first item is the canvas's own object, the only one laid out as a root.
    const Rect::Layout& layout = layouts_[i] = rect->LayOut(parent, i == 0 ? &canvas : nullptr);
    Affine2 m = canvasToWindow * (world ? canvasToWorld * layout.toCanvas : layout.toCanvas);
    const auto& b = layout.box;
    Box box{b[0], b[1], b[2], b[3]};
    const Button* button = e.button.Get();
    bool off = button && !button->Usable() && !button->DisabledSprite().empty();
    // Greying passes down from parent to child, so a caption nested several rectangles below the
    // button is reached too.
    greyed_[i] = off || (e.parentRect >= 0 && greyed_[static_cast<size_t>(e.parentRect)]);
    if (const Image* image = e.image.Get(); image && image->Enabled()) {
      Color color = image->GetColor();
      const std::string& sprite = off ? button->DisabledSprite() : image->Sprite();
      if (button && !off) color = color * button->Tint();
      float f = image->FillAmount();
      // part is the piece of the box to paint and uv the matching piece of the sprite, so a
      // partial fill cuts the picture instead of squeezing it. Right to left at 0.25 in a box 200
      // wide, part starts 150 in and is 50 wide, with uv.x at 0.75 and uv.w at 0.25.
      Box part = box, uv{0, 0, 1, 1};
      switch (image->Direction()) {
        case FillDirection::kLeftToRight:
          part.w *= f;
          uv.w = f;
          break;
        case FillDirection::kRightToLeft:
          part.x += box.w * (1 - f);
          part.w *= f;
          uv.x = 1 - f;
          uv.w = f;
          break;
        case FillDirection::kBottomToTop:
          part.h *= f;
          // The sprite's rows run downwards while the box's y runs up, so the bottom part of the
          // picture starts at 1 - f.
          uv.y = 1 - f;
          uv.h = f;
          break;
        case FillDirection::kTopToBottom:
          part.y += box.h * (1 - f);
          part.h *= f;
          uv.h = f;
          break;
      }
      if (f > 0) {
        if (sprite.empty()) {
          PendingFill fill{m, part, color};
          // The covered fill is dropped before flush, which would otherwise paint it.
          if (pending && fill.Covers(*pending)) pending.reset();
          flush();
          pending = fill;
        } else if (TexturePtr t = painter.SpriteFor(sprite, m, box)) {
          flush();
          painter.Draw(*t, m, part, color, image->FlipX(), false, uv);
        }
      }
    }
    if (Label* label = e.label.Get(); label && label->Enabled() && text_) {
      flush();
      if (greyed_[i]) {
        // The caption of a button that cannot be used: grey for this drawing only, so the
        // label keeps the colour its scene gave it.
        Color own = label->GetColor();
        label->SetColor(kGreyedText * Color{1, 1, 1, own.a});
        text_->Draw(painter, *label, m, box);
        label->SetColor(own);
      } else {
        text_->Draw(painter, *label, m, box);
      }
    }
  }
  // The last fill has no later drawing to push it out.
  flush();
}

}  // namespace ak::ui
