/*
 * Turns a hit or a death into effects that play out over the following frames. Hit and Died do
 * their one-off work at once and each set a timer; OnFrame then runs the flash timer down and the
 * death timer up. Both timers colour the same sprites through Tint, so the fade waits until no
 * flash is left.
 */
#include "stage/enemy_feedback.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>

#include "platform/core/engine.h"
#include "platform/render/sprite_renderer.h"
#include "platform/ui/label.h"
#include "stage/camera_shake.h"
#include "stage/stage_sounds.h"

namespace ak {

namespace {

constexpr float kNumberAbove = 0.7f;
constexpr float kDustBelow = 0.7f;
constexpr double kDustLife = 0.8;
constexpr float kBossShake = 0.1f;
constexpr float kBossShakeSeconds = 0.25f;

// Whole numbers as such; a fractional hit keeps one decimal.
std::string Amount(float damage) {
  char text[32];
  // The margin keeps a near-whole amount from printing as "13.0": 12.96 is 0.04 from 13 and shows
  // as "13", while 12.3 shows as "12.3".
  if (std::fabs(damage - std::round(damage)) < 0.05f) {
    std::snprintf(text, sizeof text, "%.0f", static_cast<double>(damage));
  } else {
    std::snprintf(text, sizeof text, "%.1f", static_cast<double>(damage));
  }
  return text;
}

template <class Visit>
void ForEachSprite(SceneObject& o, Visit&& visit) {
  for (const Ref<SpriteRenderer>& s : o.GetComponents<SpriteRenderer>()) visit(*s);
  for (int i = 0; i < o.ChildCount(); ++i) {
    if (SceneObject* child = o.Child(i).Get()) ForEachSprite(*child, visit);
  }
}

}  // namespace

void EnemyFeedback::Hit(float damage, Vec3 hitPos, bool boss) {
  Engine& engine = Engine::Current();
  SceneObject& root = object();
  flashLeft_ = kFlashSeconds;
  Tint(kFlashTint);
  if (const ObjectTemplate* number = engine.templates().Find(kDamageNumberPath)) {
    // Successive numbers step aside a little, so a quick series stays readable.
    const float aside = 0.18f * static_cast<float>(hits_++ % 3 - 1);
    // hits_ steps the shift through -0.18, 0 and 0.18 in turn. Only x follows the point of impact;
    // height and depth come from the enemy.
    const Vec3 at = root.Position();
    ObjectRef made = engine.Instantiate(*number, {hitPos.x + aside, at.y + kNumberAbove, at.z - 0.2f}, 0);
    if (made) {
      if (Ref<ui::Label> label = made->GetComponentInChildren<ui::Label>()) label->SetText(Amount(damage));
    }
  }
  if (boss) CameraShake::ShakeMain(kBossShake, kBossShakeSeconds);
}

void EnemyFeedback::Died() {
  // A negative deadFor_ means alive, so a second call neither repeats the dust and the sound nor
  // restarts the fade.
  if (deadFor_ >= 0) return;
  deadFor_ = 0;
  Engine& engine = Engine::Current();
  SceneObject& root = object();
  // The bar says nothing more once the enemy is down.
  if (ObjectRef canvas = root.Child(0)) canvas->SetActive(false);
  if (const ObjectTemplate* dust = engine.templates().Find(kDustPath)) {
    const Vec3 at = root.Position();
    engine.Destroy(engine.Instantiate(*dust, {at.x + 0.3f, at.y - kDustBelow, at.z - 0.1f}, 0), kDustLife);
  }
  StageSounds::Play(StageSounds::kEnemyDeath);
}

void EnemyFeedback::OnFrame() {
  const float dt = static_cast<float>(Engine::Current().clock().DeltaTime());
  if (flashLeft_ > 0) {
    flashLeft_ -= dt;
    if (flashLeft_ <= 0) Tint(Color::White());
  }
  if (deadFor_ >= 0) {
    deadFor_ += dt;
    if (deadFor_ > kFadeFrom && flashLeft_ <= 0) {
      Color faded = Color::White();
      // At 0.75 seconds this gives 1 - 0.2 / 0.4 = 0.5; past 0.95 the max holds it at 0.
      const float a = std::max(0.0f, 1 - (deadFor_ - kFadeFrom) / (kFadeTo - kFadeFrom));
      // In tenths, so the figure's kept pictures serve a whole crowd dying together.
      faded.a = std::round(a * 10) / 10;
      Tint(faded);
    }
  }
}

void EnemyFeedback::Tint(Color color) {
  ForEachSprite(object(), [color](SpriteRenderer& s) { s.SetColor(color); });
}

}  // namespace ak
