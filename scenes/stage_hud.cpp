#include "scenes/stage_hud.h"

#include <algorithm>
#include <string>

#include "app/object_names.h"
#include "platform/audio/audio_source.h"
#include "platform/core/engine.h"
#include "platform/core/platform_info.h"
#include "platform/input/key.h"
#include "platform/render/camera.h"
#include "platform/render/material.h"
#include "platform/render/sprite_renderer.h"
#include "platform/ui/image.h"
#include "platform/ui/label.h"
#include "platform/ui/rect.h"
#include "platform/ui/slider.h"
#include "scenes/stage_actors.h"
#include "scenes/ui_widgets.h"
#include "stage/animation_seq.h"
#include "stage/axe_controller.h"
#include "stage/button_key_controller.h"
#include "stage/camera_controller.h"
#include "stage/camera_shake.h"
#include "stage/damage_number.h"
#include "stage/enemy_feedback.h"
#include "stage/profile_controller.h"
#include "stage/stage_sounds.h"
#include "stage/vpad_button_controller.h"
#include "stage/vpad_controller.h"

namespace ak {

namespace {

using widgets::Place;

// Sized for a thumb on a phone held sideways, and low: under the lane's middle, where the
// fight is, and right of the farthest the building ever comes into view (the camera at the
// left end of its follow band shows it up to x 570).
constexpr Vec2 kPadSize{210, 210};
constexpr Vec2 kPadCentre{710, 975};
constexpr Vec2 kKnobSize{96, 96};
constexpr Vec2 kAttackSize{220, 220};
constexpr Vec2 kAttackCentre{1480, 950};

constexpr Color kPlayerBarFill = Color{0.28f, 0.75f, 0.28f, 1};
constexpr Color kArchBarFill = Color{0.9f, 0.68f, 0.2f, 1};
// Over the middle of the Stone age's roof (drawn right of its origin), clear of the spinning
// axe; each age lifts it to its own building's top.
constexpr Vec3 kArchBarAbove{0.5f, 1.45f, -0.1f};
constexpr Vec2 kArchBarSize{170, 20};
constexpr Vec2 kPanelBarSize{170, 22};

constexpr Color kOutlinePale = Color{1, 0.96f, 0.86f, 1};

}  // namespace

void AddThumbControls(Engine& engine, ObjectRef hud) {
  // Off the phone the keys steer: the thumb controls wait, unseen, for a pointer to use them.
  const bool phone = IsAndroid();
  // The pad's formula expects the pivot at the centre and the knob anchored there.
  ObjectRef pad = Place(engine, hud, kVPad, kPadCentre.x, kPadCentre.y, kPadSize);
  pad->AddComponent<ui::Image>("GameUI/Stage/VPadBg");
  ObjectRef knob = engine.CreateObject("VPadKnob", pad);
  knob->AddComponent<ui::Rect>(kKnobSize);
  knob->AddComponent<ui::Image>("GameUI/Stage/VPadKnob");
  pad->AddComponent<VPadController>()->hiddenUntilUsed = !phone;

  // Clear of the skill button to its right.
  ObjectRef attack = Place(engine, hud, kAttackBtn, kAttackCentre.x, kAttackCentre.y, kAttackSize);
  attack->AddComponent<ui::Image>("GameUI/Stage/AttackBtn");
  attack->AddComponent<VPadButtonController>()->hiddenUntilUsed = !phone;

  // The skill button shows its own art untinted, so its disabled tint reads as "not ready".
  if (ObjectRef skill = engine.Find(kSkillBtn)) {
    if (Ref<ui::Image> art = skill->GetComponent<ui::Image>()) art->SetColor({1, 1, 1, 1});
  }
}

void AddCameraAndDecorations(Engine& engine) {
  if (ObjectRef camera = engine.Find(Camera::kMainName)) {
    camera->AddComponent<CameraController>();
    // After the follow, so its offset lies over the place the follow chose.
    camera->AddComponent<CameraShake>();
  }

  // Two torches on one material: they flicker as one, as the flip-book shares its frame.
  MaterialPtr flame = MakeMaterial("Objects/Stage/Torch_00", "Torch");
  for (float x : {-5.3f, -4.1f}) {
    ObjectRef torch = engine.CreateObject("Torch");
    torch->SetPosition({x, 0.3f, 2.9f});
    auto renderer = torch->AddComponent<SpriteRenderer>("Objects/Stage/Torch_00", Vec2{0.5f, 0.8f});
    renderer->SetSharedMaterial(flame);
    auto book = torch->AddComponent<Animation_seq>();
    book->fps = 8;
    book->frames = {"Objects/Stage/Torch_00", "Objects/Stage/Torch_01", "Objects/Stage/Torch_02",
                    "Objects/Stage/Torch_03"};
  }

  // A thrown axe circling over the building's roof.
  ObjectRef axe = engine.CreateObject("SpinningAxe");
  axe->SetPosition({-6.5f, 4.4f, 2.9f});
  axe->AddComponent<SpriteRenderer>("Objects/Stage/Axe", Vec2{0.7f, 0.7f});
  axe->AddComponent<AxeController>();
}

float OutlineFor(float fontSize) {
  return std::max(4.0f, fontSize * 0.085f);
}

namespace {

// Light text gets a dark ring, dark text a pale one.
void OutlineLabels(SceneObject& o) {
  for (const Ref<ui::Label>& label : o.GetComponents<ui::Label>()) {
    const Color c = label->GetColor();
    const bool light = 0.2126f * c.r + 0.7152f * c.g + 0.0722f * c.b > 0.4f;
    label->SetOutline(OutlineFor(label->FontSize()), light ? ui::Label::kOutlineDark : kOutlinePale);
  }
  for (int i = 0; i < o.ChildCount(); ++i) {
    if (SceneObject* child = o.Child(i).Get()) OutlineLabels(*child);
  }
}

// The key's name in the button's upper right corner.
void AddKey(Engine& engine, const char* buttonName, Key key) {
  ObjectRef button = engine.Find(buttonName);
  if (!button) return;
  button->AddComponent<ButtonKeyController>(key);
  if (IsAndroid()) return;  // a phone has no keys to name
  ObjectRef caption = engine.CreateObject(button->Name() + "Key", button);
  auto rect = caption->AddComponent<ui::Rect>(Vec2{64, 64});
  rect->SetAnchors({1, 1}, {1, 1});
  rect->SetAnchoredPosition({-22, -22});
  caption->AddComponent<ui::Label>(std::string(KeyName(key)), 44);
}

// A bar with its short name before it, on the left-middle line of the profile panel.
Ref<ui::Slider> AddPanelBar(Engine& engine, ObjectRef panel, const char* name, const char* caption, float y,
                            Color fill) {
  ObjectRef text = engine.CreateObject(std::string(name) + "Label", panel);
  auto textRect = text->AddComponent<ui::Rect>(Vec2{80, 30});
  textRect->SetAnchors({0, 0.5f}, {0, 0.5f});
  textRect->SetAnchoredPosition({372, y});
  auto label = text->AddComponent<ui::Label>(caption, 24);
  label->SetAlign(ui::HAlign::kRight, ui::VAlign::kMiddle);

  ObjectRef bar = engine.Instantiate(HealthBar(name, kPanelBarSize, fill), {}, 0, panel);
  auto rect = bar->GetComponent<ui::Rect>();
  rect->SetAnchors({0, 0.5f}, {0, 0.5f});
  rect->SetAnchoredPosition({505, y});
  return bar->GetComponent<ui::Slider>();
}

}  // namespace

void RegisterFeedbackTemplates(Engine& engine) {
  ObjectTemplate number = WorldBarCanvas("DamageNumber");
  number.With<DamageNumber>();
  ObjectTemplate text = ObjectTemplate::Named("DamageText");
  text.With<ui::Rect>([](ui::Rect& r) {
        r.SetSize({240, 80});
      })
      .With<ui::Label>([](ui::Label& l) {
        l.SetFontSize(50);
        l.SetColor(Color::Rgba8(255, 236, 140));
        l.SetOutline(OutlineFor(50));
      });
  number.Child(std::move(text));
  engine.templates().Register(EnemyFeedback::kDamageNumberPath, std::move(number));

  ObjectTemplate dust = ObjectTemplate::Named("Dust");
  dust.With<SpriteRenderer>([](SpriteRenderer& r) {
    r.SetSprite(EnemyFeedback::kDustPath);
    r.SetSize({1.6f, 1.0f});
  });
  engine.templates().Register(EnemyFeedback::kDustPath, std::move(dust));
}

void AddStageFeedback(Engine& engine) {
  ObjectRef sounds = engine.CreateObject("StageSounds");
  sounds->AddComponent<AudioSource>();
  sounds->AddComponent<StageSounds>();

  if (ObjectRef panel = engine.Find("ProfilePanel")) {
    if (Ref<ProfileController> profile = panel->GetComponent<ProfileController>()) {
      profile->playerHPBar = AddPanelBar(engine, panel, "PlayerHPBar", "HP", 24, kPlayerBarFill);
      profile->archHPBar = AddPanelBar(engine, panel, "ArchHPBar", "BASE", -24, kArchBarFill);
    }
  }
  if (ObjectRef arch = engine.Find("Architecture")) {
    ObjectTemplate canvas = WorldBarCanvas("ArchHPCanvas");
    canvas.Child(HealthBar("ArchBar", kArchBarSize, kArchBarFill));
    // After the three age variants, which the building finds by child index.
    engine.Instantiate(canvas, arch->Position() + kArchBarAbove, 0, arch);
  }

  AddKey(engine, kSkillBtn, Key::kQ);
  AddKey(engine, kPowUpBtn, Key::k1);
  AddKey(engine, kHpUpBtn, Key::k2);

  for (const char* canvas : {"StageCanvas", "BannerCanvas"}) {
    if (ObjectRef o = engine.Find(canvas)) OutlineLabels(*o);
  }
}

}  // namespace ak
