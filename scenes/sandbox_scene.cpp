// A test bed for the presentation layers: interface widgets on a screen canvas, figures
// that walk into each other (their touches logged) with bars on world canvases, and a
// sound on a click.
#include <cstdio>
#include <string>

#include "platform/anim/skeleton.h"
#include "platform/audio/audio_source.h"
#include "platform/core/engine.h"
#include "platform/physics/box_collider.h"
#include "platform/render/camera.h"
#include "platform/render/sprite_renderer.h"
#include "platform/ui/button.h"
#include "platform/ui/canvas.h"
#include "platform/ui/image.h"
#include "platform/ui/label.h"
#include "platform/ui/rect.h"
#include "platform/ui/slider.h"
#include "scenes/scene_builders.h"

namespace ak {

namespace {

constexpr float kGroundY = -0.6f;
// The edges lie 8.7 to either side of x 6.5, where the camera stands.
constexpr float kLeftEdge = -2.2f, kRightEdge = 15.2f;

// The format must take exactly one double. A result longer than 63 characters is cut to fit the
// buffer.
std::string Fixed(const char* format, double v) {
  char buf[64];
  std::snprintf(buf, sizeof buf, format, v);
  return buf;
}

// Walks back and forth at the slider's speed; turns round at the edges and at every touch.
class SandboxWalker : public Component {
 public:
  float direction = 1;
  ObjectRef figure;
  Ref<ui::Image> bar;

 protected:
  // The slider is looked up by name in each frame, so the walker holds no link to the interface
  // and keeps to speed 1 when there is no slider. At speed 1.2 and a frame of 0.02 seconds it
  // moves 0.024 units.
  void OnFrame() override {
    float speed = 1;
    if (ObjectRef s = Engine::Current().Find("SpeedSlider")) {
      if (auto slider = s->GetComponent<ui::Slider>()) speed = slider->Value();
    }
    Vec3 p = object().Position();
    p.x += direction * speed * static_cast<float>(Engine::Current().clock().DeltaTime());
    // The direction is tested too, so a walker already heading back is not turned again while it
    // is still past the edge. At x 15.21 going right it turns; if a short next frame leaves it at
    // 15.205, it just walks on to the left.
    if ((p.x < kLeftEdge && direction < 0) || (p.x > kRightEdge && direction > 0)) Turn();
    object().SetPosition(p);
  }

  void OnContactBegin(const Contact& contact) override {
    LogInfo("Sandbox: " + object().Name() + " bumps into " + contact.otherName);
    Turn();
    // A touch takes a quarter off: a full bar goes to 0.75, 0.5 and 0.25, and the fourth touch,
    // which would empty it, fills it again. The small margin counts a nearly empty bar as empty.
    if (bar) {
      float left = bar->FillAmount() - 0.25f;
      bar->SetFillAmount(left <= 0.01f ? 1.f : left);
    }
  }

 private:
  void Turn() {
    direction = -direction;
    // A negative x scale mirrors the figure. The root is left alone, so the collider and the bar
    // over the head are not mirrored.
    if (figure) figure->SetLocalScale({direction, 1});
  }
};

ObjectRef Sprite(Engine& engine, const char* name, const char* sprite, Vec3 at, Vec2 size) {
  ObjectRef o = engine.CreateObject(name);
  o->SetPosition(at);
  o->AddComponent<SpriteRenderer>(sprite, size);
  return o;
}

ObjectRef Walker(Engine& engine, const std::string& name, float x, float direction, float z) {
  ObjectRef root = engine.CreateObject(name);
  root->SetPosition({x, kGroundY, z});
  auto collider = root->AddComponent<BoxCollider>();
  collider->SetSize({0.7f, 1.9f});
  // The root stands at the feet. Half the height, 0.95, lifts the box so it reaches from the
  // ground to 1.9.
  collider->SetOffset({0, 0.95f});

  ObjectRef figure = engine.CreateObject("Figure", root);
  // Turn changes the scale at a turn and not before, so the figure has to face its starting
  // direction from here.
  figure->SetLocalScale({direction, 1});
  auto skeleton = figure->AddComponent<anim::Skeleton>();
  skeleton->rigPath = "Sandbox/Walker";
  skeleton->startAnimation = "walk";

  // A bar over the head on a world canvas: 100 canvas units to a world unit.
  ObjectRef canvas = engine.CreateObject("BarCanvas", root);
  // Clears the top of the collider at 1.9. At the scale below, the 110 by 18 canvas is 1.1 by 0.18
  // world units.
  canvas->SetLocalPosition({0, 2.25f, 0});
  canvas->SetLocalScale({0.01f, 0.01f});
  canvas->AddComponent<ui::Rect>(Vec2{110, 18});
  canvas->AddComponent<ui::Canvas>(ui::CanvasMode::kWorld);
  ObjectRef back = engine.CreateObject("BarBack", canvas);
  auto backRect = back->AddComponent<ui::Rect>(Vec2{0, 0});
  backRect->SetAnchors({0, 0}, {1, 1});
  back->AddComponent<ui::Image>("", Color::Rgba8(30, 30, 40, 220));
  ObjectRef fill = engine.CreateObject("BarFill", canvas);
  // With the anchors stretched over the whole parent, the size is added to the parent's: 110 by 18
  // becomes 104 by 12, which leaves the back showing as a rim.
  auto fillRect = fill->AddComponent<ui::Rect>(Vec2{-6, -6});
  fillRect->SetAnchors({0, 0}, {1, 1});
  auto bar = fill->AddComponent<ui::Image>("Sandbox/Bar");

  auto walker = root->AddComponent<SandboxWalker>();
  walker->direction = direction;
  walker->figure = figure;
  walker->bar = bar;
  return root;
}

// Both anchors are the same point, so the element keeps its size whatever the parent's, and `at`
// leads from that point to the pivot. The panel, anchored at the top left with {30, -30}, sits 30
// in from both edges.
ObjectRef Element(Engine& engine, const char* name, ObjectRef parent, Vec2 anchor, Vec2 pivot, Vec2 at,
                  Vec2 size) {
  ObjectRef o = engine.CreateObject(name, parent);
  auto r = o->AddComponent<ui::Rect>(size, at);
  r->SetAnchors(anchor, anchor);
  r->SetPivot(pivot);
  return o;
}

// A label filling its parent's rectangle.
Ref<ui::Label> Caption(Engine& engine, ObjectRef parent, std::string text, float size, Color color) {
  ObjectRef o = engine.CreateObject(parent->Name() + "Text", parent);
  auto r = o->AddComponent<ui::Rect>(Vec2{0, 0});
  r->SetAnchors({0, 0}, {1, 1});
  return o->AddComponent<ui::Label>(std::move(text), size, color);
}

void BuildInterface(Engine& engine) {
  ObjectRef canvas = engine.CreateObject("Canvas");
  canvas->AddComponent<ui::Canvas>(ui::CanvasMode::kScreen);

  ObjectRef panel = Element(engine, "Panel", canvas, {0, 1}, {0, 1}, {30, -30}, {640, 330});
  panel->AddComponent<ui::Image>("Sandbox/Panel");
  ObjectRef title = Element(engine, "Title", panel, {0.5f, 1}, {0.5f, 1}, {0, -20}, {600, 70});
  Caption(engine, title, "Sandbox", 56, Color::Rgba8(240, 232, 200));

  // The walkers find the slider by this name; under another one they would ignore it and walk at
  // speed 1.
  ObjectRef sliderObj =
      Element(engine, "SpeedSlider", panel, {0.5f, 0.5f}, {0.5f, 0.5f}, {0, -10}, {540, 40});
  sliderObj->AddComponent<ui::Image>("", Color::Rgba8(60, 64, 80));
  ObjectRef fill = engine.CreateObject("SpeedFill", sliderObj);
  auto fillRect = fill->AddComponent<ui::Rect>();
  fill->AddComponent<ui::Image>("Sandbox/Bar");
  auto slider = sliderObj->AddComponent<ui::Slider>(0.f, 3.f, 1.2f);
  slider->SetFillRect(fillRect);

  ObjectRef speedText = Element(engine, "SpeedLabel", panel, {0.5f, 0}, {0.5f, 0}, {0, 30}, {560, 60});
  // The text is written to match the slider's starting value of 1.2, as the listener below sets it
  // on later changes.
  auto speedLabel = Caption(engine, speedText, "Speed 1.2", 40, Color::White());
  slider->AddValueListener([speedLabel](float v) {
    if (speedLabel) speedLabel->SetText(Fixed("Speed %.1f", v));
  });

  ObjectRef badge = Element(engine, "Badge", canvas, {0, 1}, {0, 1}, {700, -40}, {130, 130});
  badge->AddComponent<ui::Image>("Sandbox/Parts/Head");

  ObjectRef speaker = engine.CreateObject("Speaker");
  auto source = speaker->AddComponent<AudioSource>();

  ObjectRef play = Element(engine, "SoundButton", canvas, {1, 0}, {1, 0}, {-40, 40}, {380, 120});
  play->AddComponent<ui::Image>("Sandbox/Button");
  Caption(engine, play, "Play sound", 44, Color::Rgba8(60, 36, 6));
  ObjectRef clicksText = Element(engine, "Clicks", canvas, {1, 0}, {1, 0}, {-40, 170}, {380, 50});
  auto clicks = Caption(engine, clicksText, "Clicks: 0", 36, Color::White());
  auto button = play->AddComponent<ui::Button>();
  // The count lives on the heap because a lambda's own copies are constant; any copy of the
  // listener shares the same number.
  auto count = std::make_shared<int>(0);
  button->AddClickListener([source, clicks, count] {
    ++*count;
    LogInfo("Sandbox: click " + std::to_string(*count));
    if (source) source->PlayOneShot("Sandbox/Click");
    if (clicks) clicks->SetText("Clicks: " + std::to_string(*count));
  });

  // The sound button's left edge is 420 from the right side (40 + 380), so an offset of 450 leaves
  // a gap of 30.
  ObjectRef locked = Element(engine, "LockedButton", canvas, {1, 0}, {1, 0}, {-450, 40}, {300, 120});
  locked->AddComponent<ui::Image>("Sandbox/Button");
  Caption(engine, locked, "Locked", 44, Color::Rgba8(60, 36, 6));
  locked->AddComponent<ui::Button>()->SetInteractable(false);
}

}  // namespace

void BuildSandboxScene(Engine& engine) {
  ObjectRef camera = engine.CreateObject(Camera::kMainName);
  camera->SetPosition({6.5f, 1.15f, 0});
  camera->AddComponent<Camera>();

  Sprite(engine, "Sky", "Sandbox/Sky", {6.5f, 1.15f, 50}, {25, 14.1f});
  // The sprite is 6 high and centred 3 below kGroundY, so its top edge is the line the walkers
  // stand on.
  Sprite(engine, "Ground", "Sandbox/Ground", {6.5f, kGroundY - 3, 20}, {40, 6});
  // The last number is the depth: near 2, in front of the ground at 20 and the sky at 50. The
  // walkers differ by 0.1, so overlapping figures do not share a depth.
  Walker(engine, "WalkerA", -1, 1, 2);
  Walker(engine, "WalkerB", 5, -1, 2.1f);
  Walker(engine, "WalkerC", 11, -1, 2.2f);
  // May follow the walkers, since they look for the slider when a frame runs and not when they are
  // built.
  BuildInterface(engine);
}

}  // namespace ak
