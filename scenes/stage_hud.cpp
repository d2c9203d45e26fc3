#include "scenes/stage_hud.h"

#include <string>

#include "platform/core/engine.h"
#include "platform/render/camera.h"
#include "platform/render/material.h"
#include "platform/render/sprite_renderer.h"
#include "platform/ui/image.h"
#include "platform/ui/rect.h"
#include "scenes/ui_widgets.h"
#include "stage/animation_seq.h"
#include "stage/axe_controller.h"
#include "stage/camera_controller.h"
#include "stage/vpad_button_controller.h"
#include "stage/vpad_controller.h"

namespace ak {

namespace {

using widgets::Place;

// Sized for a thumb on a phone held sideways: the pad about 3 cm across.
constexpr Vec2 kPadSize{380, 380};
constexpr Vec2 kKnobSize{160, 160};
constexpr Vec2 kAttackSize{250, 250};

}  // namespace

void AddThumbControls(Engine& engine, ObjectRef hud) {
  // The pad's formula expects the pivot at the centre and the knob anchored there.
  ObjectRef pad = Place(engine, hud, "VPad", 270, 800, kPadSize);
  pad->AddComponent<ui::Image>("GameUI/Stage/VPadBg", Color{1, 1, 1, 0.75f});
  ObjectRef knob = engine.CreateObject("VPadKnob", pad);
  knob->AddComponent<ui::Rect>(kKnobSize);
  knob->AddComponent<ui::Image>("GameUI/Stage/VPadKnob");
  pad->AddComponent<VPadController>();

  // Clear of the upgrade buttons to its left and the skill button to its right.
  ObjectRef attack = Place(engine, hud, "AttackBtn", 1475, 900, kAttackSize);
  attack->AddComponent<ui::Image>("GameUI/Stage/AttackBtn", Color{1, 1, 1, 0.85f});
  attack->AddComponent<VPadButtonController>();

  // The skill button shows its own art untinted, so its disabled tint reads as "not ready".
  if (ObjectRef skill = engine.Find("SkillBtn")) {
    if (Ref<ui::Image> art = skill->GetComponent<ui::Image>()) art->SetColor({1, 1, 1, 1});
  }
}

void AddCameraAndDecorations(Engine& engine) {
  if (ObjectRef camera = engine.Find(Camera::kMainName)) camera->AddComponent<CameraController>();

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

}  // namespace ak
