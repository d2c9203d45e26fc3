#include "scenes/stage_actors.h"

#include <functional>
#include <memory>
#include <string>

#include "app/object_names.h"
#include "data/data_controller.h"
#include "platform/anim/animator.h"
#include "platform/anim/skeleton.h"
#include "platform/audio/audio_source.h"
#include "platform/core/engine.h"
#include "platform/physics/box_collider.h"
#include "platform/render/sprite_renderer.h"
#include "platform/ui/canvas.h"
#include "platform/ui/image.h"
#include "platform/ui/rect.h"
#include "platform/ui/slider.h"
#include "scenes/stage_hud.h"
#include "stage/bullet_controller.h"
#include "stage/char_ani_controller.h"
#include "stage/enemy_ani_controller.h"
#include "stage/enemy_controller.h"
#include "stage/enemy_feedback.h"
#include "stage/enemy_spawn_controller.h"
#include "stage/player_controller.h"
#include "stage/skill_controller.h"

namespace ak {

namespace {

// World canvases lay out in hundredths of a world unit.
constexpr float kCanvasScale = 0.01f;
constexpr Vec2 kBarSize{120, 16};
constexpr Vec2 kBossBarSize{240, 24};

// Enemies and projectiles report touches with everything but their own kind: no rule
// reads an enemy touching an enemy, and a crowded last phase would pay for every pair.
constexpr uint16_t kEnemyCategory = 0x0002;
constexpr uint16_t kProjectileCategory = 0x0004;
constexpr uint16_t kAll = 0xFFFF;

// A health bar: a dark track with a fill whose right edge follows the value.
ObjectTemplate Bar(std::string name, Vec2 size, Color fill) {
  ObjectTemplate bar = ObjectTemplate::Named(std::move(name));
  bar.With<ui::Rect>([size](ui::Rect& r) { r.SetSize(size); })
      .With<ui::Image>([](ui::Image& i) { i.SetColor(Color::Rgba8(30, 24, 20, 200)); })
      .With<ui::Slider>([](ui::Slider& s) {
        s.SetRange(0, 1);
        s.SetValue(1);
        s.SetInteractable(false);
      });
  ObjectTemplate fillPart = ObjectTemplate::Named("Fill");
  fillPart.components.push_back([fill](SceneObject& o) {
    Ref<ui::Rect> rect = o.AddComponent<ui::Rect>();
    o.AddComponent<ui::Image>()->SetColor(fill);
    // The slider is the parent's and was set up before its children were made.
    if (ObjectRef parent = o.Parent()) {
      if (Ref<ui::Slider> slider = parent->GetComponent<ui::Slider>()) slider->SetFillRect(rect);
    }
  });
  bar.Child(std::move(fillPart));
  return bar;
}

ObjectTemplate WorldCanvas(std::string name) {
  ObjectTemplate canvas = ObjectTemplate::Named(std::move(name));
  canvas.scale = {kCanvasScale, kCanvasScale};
  canvas.With<ui::Canvas>([](ui::Canvas& c) { c.SetMode(ui::CanvasMode::kWorld); })
      .With<ui::Rect>([](ui::Rect& r) { r.SetSize(kBossBarSize); });
  return canvas;
}

// The root every enemy is copied from: collider, tag, the canvas with the normal bar
// (child 0) and the boss bar (child 1). Its model is added by SetEnemy.
ObjectTemplate EnemyRoot(std::shared_ptr<const ObjectTemplate> hitEffect) {
  ObjectTemplate root = ObjectTemplate::Named(kEnemyObject).Tagged(kEnemyTag);
  // From the feet (1.0 below the root) to about the head of a normal enemy's figure.
  root.With<BoxCollider>([](BoxCollider& c) {
        c.SetSize({1.1f, 2.7f});
        c.SetOffset({0.3f, 0.35f});
        c.SetFilter(kEnemyCategory, kAll & ~kEnemyCategory);
      })
      .With<EnemyController>([hitEffect](EnemyController& e) { e.hitEffect = hitEffect; })
      .With<EnemyFeedback>();
  ObjectTemplate canvas = WorldCanvas("EnemyCanvas");
  canvas.Child(Bar("HPBar", kBarSize, Color::Rgba8(214, 56, 40)));
  canvas.Child(Bar("BossHPBar", kBossBarSize, Color::Rgba8(168, 40, 160)));
  root.Child(std::move(canvas));
  return root;
}

// A figure's rig lies at its template's own path and its controller beside its parts.
// The receiver of the figure's animation events comes last, after the source it plays on.
ObjectTemplate Figure(const std::string& path, std::string name,
                      std::function<void(SceneObject&)> addReceiver) {
  ObjectTemplate figure = ObjectTemplate::Named(std::move(name));
  figure.With<anim::Skeleton>([path](anim::Skeleton& s) { s.rigPath = path; })
      .With<anim::Animator>([path](anim::Animator& a) { a.controllerPath = path + "/Controller"; })
      .With<AudioSource>();
  figure.components.push_back(std::move(addReceiver));
  return figure;
}

bool IsWeaponName(std::string_view rest) {
  Ref<DataController> data = DataController::Instance();
  if (!data) return false;
  for (const WeaponData& w : data->weaponData) {
    if (rest.starts_with(w.wName + "_")) return true;
  }
  return false;
}

// A projectile: its sprite at the template's own path and a collider for its hits.
ObjectTemplate Projectile(const std::string& path, std::string name) {
  ObjectTemplate projectile = ObjectTemplate::Named(std::move(name));
  projectile
      .With<SpriteRenderer>([path](SpriteRenderer& r) {
        r.SetSprite(path);
        r.SetSize({0.8f, 0.3f});
      })
      .With<BoxCollider>([](BoxCollider& c) {
        c.SetSize({0.8f, 0.3f});
        c.SetFilter(kProjectileCategory, kAll & ~kProjectileCategory);
      })
      .With<BulletController>();
  return projectile;
}

// An object drawn by one sprite at its template's own path.
ObjectTemplate Sprite(const char* path, Vec2 size) {
  ObjectTemplate t = ObjectTemplate::Named(std::string(path).substr(std::string(path).rfind('/') + 1));
  t.With<SpriteRenderer>([path = std::string(path), size](SpriteRenderer& r) {
    r.SetSprite(path);
    r.SetSize(size);
  });
  return t;
}

}  // namespace

ObjectTemplate HealthBar(std::string name, Vec2 size, Color fill) {
  return Bar(std::move(name), size, fill);
}

ObjectTemplate WorldBarCanvas(std::string name) {
  return WorldCanvas(std::move(name));
}

void RegisterActorTemplates(Engine& engine) {
  Templates& templates = engine.templates();
  RegisterFeedbackTemplates(engine);

  ObjectTemplate hit = ObjectTemplate::Named("HitEffect");
  hit.With<SpriteRenderer>([](SpriteRenderer& r) {
    r.SetSprite(kHitEffectPath);
    r.SetSize({0.8f, 0.8f});
  });
  templates.Register(kHitEffectPath, hit);
  for (const char* path : {kPowerUpEffectPath, kHealthUpEffectPath})
    templates.Register(path, Sprite(path, {1.5f, 1.5f}));
  ObjectTemplate skill = Sprite(kSkillPath, {2.5f, 2.5f});
  skill.With<SkillController>();
  templates.Register(kSkillPath, std::move(skill));
  templates.Register(kEnemyRootPath, EnemyRoot(std::make_shared<const ObjectTemplate>(std::move(hit))));

  // Names come from the tables, so these are made on first ask.
  templates.RegisterPrefix("Objects/Enemy/", [](std::string_view rest) -> std::optional<ObjectTemplate> {
    std::string path = "Objects/Enemy/" + std::string(rest);
    return Figure(path, std::string(rest), [](SceneObject& o) { o.AddComponent<EnemyAniController>(); });
  });
  templates.RegisterPrefix("Objects/Player/", [](std::string_view rest) -> std::optional<ObjectTemplate> {
    std::string path = "Objects/Player/" + std::string(rest);
    if (IsWeaponName(rest)) return Projectile(path, std::string(rest));
    return Figure(path, std::string(rest), [](SceneObject& o) { o.AddComponent<CharAniController>(); });
  });
}

ObjectRef AddPlayer(Engine& engine, Vec3 position) {
  ObjectRef player = engine.CreateObject(kPlayerObject);
  player->SetTag(kPlayerTag);
  player->SetPosition(position);

  ObjectRef firePoint = engine.CreateObject(kFirePoint, player);
  // Clear of the character's own collider, so a throw does not start touching it.
  firePoint->SetLocalPosition({0.9f, 0.2f, 0});

  ObjectTemplate canvas = WorldCanvas("HealthCanvas");
  canvas.Child(Bar("HealthBar", kBarSize, Color::Rgba8(72, 190, 72)));
  // Overlays lie 0.1 nearer the camera than their owner.
  engine.Instantiate(canvas, position + Vec3{0, 1.3f, -0.1f}, 0, player);

  player->AddComponent<AudioSource>();
  Ref<BoxCollider> collider = player->AddComponent<BoxCollider>();
  collider->SetSize({0.9f, 1.8f});
  Ref<PlayerController> controller = player->AddComponent<PlayerController>();
  auto assign = [&engine](const char* path) -> std::shared_ptr<const ObjectTemplate> {
    const ObjectTemplate* t = engine.templates().Find(path);
    return t ? std::make_shared<const ObjectTemplate>(*t) : nullptr;
  };
  controller->PlayerSkill = assign(kSkillPath);
  controller->powUPEffect = assign(kPowerUpEffectPath);
  controller->hpUPEffect = assign(kHealthUpEffectPath);
  return player;
}

ObjectRef AddSpawnPoint(Engine& engine, Vec3 position) {
  ObjectRef spawnPoint = engine.CreateObject(kSpawnPoint);
  spawnPoint->SetPosition(position);
  return spawnPoint;
}

ObjectRef AddEnemySpawner(Engine& engine) {
  ObjectRef spawner = engine.CreateObject("EnemySpawner");
  Ref<EnemySpawnController> controller = spawner->AddComponent<EnemySpawnController>();
  if (const ObjectTemplate* root = engine.templates().Find(kEnemyRootPath)) {
    controller->EnemyTransform = std::make_shared<const ObjectTemplate>(*root);
  }
  return spawner;
}

void AddStageActors(Engine& engine) {
  RegisterActorTemplates(engine);
  // The character starts left of centre on the lane; enemies enter at the right end.
  AddPlayer(engine, {0.0f, 1.0f, 3.0f});
  AddSpawnPoint(engine, {20.0f, 1.0f, 3.0f});
  AddEnemySpawner(engine);
}

}  // namespace ak
