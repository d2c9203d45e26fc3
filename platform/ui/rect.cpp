/*
 * Turns anchors, pivot, size and anchored position into boxes and affine maps, from a rectangle's
 * own frame up to its canvas, the world and the screen. Size and LocalToCanvas recurse up the
 * parents until a canvas or a parent without a rectangle ends the chain; LayOut takes the parent's
 * finished result instead, and both ways share SizeIn, BoxOf and PlaceIn so that they agree. The
 * width of screen canvases is state shared by the whole program, set through SetScreenSpan and
 * read afresh at each call.
 */
#include "platform/ui/rect.h"

#include <algorithm>

#include "platform/core/object.h"
#include "platform/render/camera.h"
#include "platform/render/world_matrix.h"
#include "platform/ui/canvas.h"

namespace ak::ui {

namespace {

// The rectangle this one lays out in: its parent object's, unless this one roots a canvas.
const Rect* ParentRect(const Rect& r) {
  // A nested canvas starts afresh: a rectangle above it neither sizes nor places it.
  if (r.object().GetComponent<Canvas>()) return nullptr;
  ObjectRef parent = r.object().Parent();
  if (!parent) return nullptr;
  return parent->GetComponent<Rect>().Get();
}

float screenLeft = 0;
float screenWidth = kReferenceWidth;

bool IsScreenRoot(const Rect& r) {
  Ref<Canvas> c = r.object().GetComponent<Canvas>();
  return c && c->Mode() == CanvasMode::kScreen;
}

}  // namespace

void Rect::SetScreenSpan(float left, float width) {
  screenLeft = left;
  screenWidth = width;
}
float Rect::ScreenLeft() {
  return screenLeft;
}
float Rect::ScreenWidth() {
  return screenWidth;
}

// The anchors' spread takes its fraction of the parent and size_ is added, so a negative size_
// leaves a margin: anchors 0 to 1 in a parent 400 wide with size_.x at -20 give 380.
Vec2 Rect::SizeIn(Vec2 p) const {
  return {(anchorMax_.x - anchorMin_.x) * p.x + size_.x, (anchorMax_.y - anchorMin_.y) * p.y + size_.y};
}

std::array<float, 4> Rect::BoxOf(Vec2 s) const {
  return {-pivot_.x * s.x, -pivot_.y * s.y, s.x, s.y};
}

// lo and hi are the anchor box's corners in the parent's pivot-relative frame. With a parent box
// {-200, -100, 400, 200}, both anchors at (1, 1) and an anchored position of (-10, -10), the pivot
// lands at (190, 90).
Affine2 Rect::PlaceIn(const std::array<float, 4>& pb, const Affine2& parentToCanvas) const {
  const SceneObject& o = object();
  Vec2 lo{pb[0] + anchorMin_.x * pb[2], pb[1] + anchorMin_.y * pb[3]};
  Vec2 hi{pb[0] + anchorMax_.x * pb[2], pb[1] + anchorMax_.y * pb[3]};
  Vec2 at{lo.x + (hi.x - lo.x) * pivot_.x + anchoredPosition_.x,
          lo.y + (hi.y - lo.y) * pivot_.y + anchoredPosition_.y};
  return parentToCanvas * Affine2::Trs(at, o.LocalRotation(), o.LocalScale());
}

Vec2 Rect::Size() const {
  if (IsScreenRoot(*this)) return {screenWidth, kReferenceHeight};
  const Rect* parent = ParentRect(*this);
  if (!parent) return size_;
  return SizeIn(parent->Size());
}

std::array<float, 4> Rect::LocalBox() const {
  return BoxOf(Size());
}

Affine2 Rect::LocalToCanvas() const {
  if (IsScreenRoot(*this))
    return Affine2::Translate({screenLeft + pivot_.x * screenWidth, pivot_.y * kReferenceHeight});
  if (object().GetComponent<Canvas>()) return {};  // a world canvas's units start at its pivot
  const Rect* parent = ParentRect(*this);
  const SceneObject& o = object();
  if (!parent) return Affine2::Trs(anchoredPosition_, o.LocalRotation(), o.LocalScale());
  return PlaceIn(parent->LocalBox(), parent->LocalToCanvas());
}

// Repeats the cases of Size and LocalToCanvas, so a change to the rules there has to be made here
// as well.
Rect::Layout Rect::LayOut(const Layout* parent, const Canvas* root) const {
  if (root && root->Mode() == CanvasMode::kScreen) {
    return {BoxOf({screenWidth, kReferenceHeight}),
            Affine2::Translate({screenLeft + pivot_.x * screenWidth, pivot_.y * kReferenceHeight})};
  }
  if (root) return {BoxOf(size_), {}};
  const SceneObject& o = object();
  if (!parent) return {BoxOf(size_), Affine2::Trs(anchoredPosition_, o.LocalRotation(), o.LocalScale())};
  Vec2 ps{parent->box[2], parent->box[3]};
  return {BoxOf(SizeIn(ps)), PlaceIn(parent->box, parent->toCanvas)};
}

Affine2 Rect::LocalToWorld() const {
  Ref<Canvas> canvas = GetCanvas();
  if (!canvas || canvas->Mode() == CanvasMode::kScreen) return LocalToCanvas();
  return LocalToWorldMatrix(canvas->object()) * LocalToCanvas();
}

Vec3 Rect::WorldPosition() const {
  Vec2 p = LocalToWorld().Apply({0, 0});
  return {p.x, p.y, object().Position().z};
}

// For a rectangle below its canvas's root, LocalToWorld ends in the object's own rotation and
// scale; multiplying by their inverse leaves the parent's part, in which the anchored position is
// measured. A collapsed scale has no inverse, so the rectangle then stays put. The z of `world` is
// not used.
void Rect::SetWorldPosition(Vec3 world) {
  Affine2 own = Affine2::Trs({}, object().LocalRotation(), object().LocalScale());
  if (!own.Invertible()) return;
  Affine2 parentToWorld = LocalToWorld() * own.Inverse();
  if (!parentToWorld.Invertible()) return;
  Vec2 now = LocalToWorld().Apply({0, 0});
  // ApplyVector leaves the translation out, as a difference of points needs: under a parent scaled
  // by 2, a world step of 10 adds 5.
  Vec2 delta = parentToWorld.Inverse().ApplyVector({world.x - now.x, world.y - now.y});
  anchoredPosition_ = anchoredPosition_ + delta;
}

Ref<Canvas> Rect::GetCanvas() const {
  for (ObjectRef o = object().Ref(); o; o = o->Parent()) {
    if (auto c = o->GetComponent<Canvas>()) return c;
  }
  return {};
}

namespace {

// Canvas-space or world-space point of the rectangle's local frame for a screen point.
std::optional<Affine2> LocalToReference(const Rect& rect) {
  Ref<Canvas> canvas = rect.GetCanvas();
  if (!canvas) return std::nullopt;
  if (canvas->Mode() == CanvasMode::kScreen) {
    return Affine2::Translate({0, kReferenceHeight}) * Affine2::Scale({1, -1}) * rect.LocalToCanvas();
  }
  Ref<Camera> camera = canvas->EffectiveCamera();
  if (!camera) return std::nullopt;
  Vec3 eye = camera->object().Position();
  float ppu = camera->PixelsPerUnit();
  // Read from the right: the eye moves to the origin, world units become pixels with y turned
  // downwards, and the origin moves to the middle of the reference frame.
  Affine2 worldToRef = Affine2::Translate({kReferenceWidth / 2, kReferenceHeight / 2}) *
                       Affine2::Scale({ppu, -ppu}) * Affine2::Translate({-eye.x, -eye.y});
  return worldToRef * rect.LocalToWorld();
}

}  // namespace

std::optional<Vec2> ScreenToRectLocal(const Rect& rect, Vec2 screen) {
  auto m = LocalToReference(rect);
  if (!m || !m->Invertible()) return std::nullopt;
  return m->Inverse().Apply(screen);
}

std::optional<Vec2> RectCentreOnScreen(const Rect& rect) {
  auto m = LocalToReference(rect);
  if (!m) return std::nullopt;
  auto b = rect.LocalBox();
  return m->Apply({b[0] + b[2] / 2, b[1] + b[3] / 2});
}

std::optional<std::array<float, 4>> RectOnScreen(const Rect& rect) {
  auto m = LocalToReference(rect);
  if (!m) return std::nullopt;
  auto b = rect.LocalBox();
  Vec2 lo{0, 0}, hi{0, 0};
  bool first = true;
  for (Vec2 corner :
       {Vec2{b[0], b[1]}, Vec2{b[0] + b[2], b[1]}, Vec2{b[0], b[1] + b[3]}, Vec2{b[0] + b[2], b[1] + b[3]}}) {
    Vec2 p = m->Apply(corner);
    // The first corner seeds both bounds; starting from (0, 0) would stretch the box to the
    // screen's origin.
    lo = first ? p : Vec2{std::min(lo.x, p.x), std::min(lo.y, p.y)};
    hi = first ? p : Vec2{std::max(hi.x, p.x), std::max(hi.y, p.y)};
    first = false;
  }
  return std::array<float, 4>{lo.x, lo.y, hi.x - lo.x, hi.y - lo.y};
}

}  // namespace ak::ui
