#pragma once
// The stage's actors as authored: the player object, the spawn point, the spawner and the
// templates its enemies and the character are made from.
#include <string>

#include "platform/core/math.h"
#include "platform/core/object_template.h"
#include "platform/core/ref.h"
#include "platform/render/color.h"

namespace ak {

class Engine;

// Where the enemies' root is registered; the spawner copies it.
inline constexpr const char* kEnemyRootPath = "Objects/Enemy/Root";
inline constexpr const char* kHitEffectPath = "Objects/Effect/Hit";
inline constexpr const char* kSkillPath = "Objects/Effect/Skill";
inline constexpr const char* kPowerUpEffectPath = "Objects/Effect/PowerUp";
inline constexpr const char* kHealthUpEffectPath = "Objects/Effect/HealthUp";

// A health bar (a dark track, a fill that follows the slider's value) and a world-space
// canvas for one, in hundredths of a world unit.
ObjectTemplate HealthBar(std::string name, Vec2 size, Color fill);
ObjectTemplate WorldBarCanvas(std::string name);

// "Player" with "FirePoint", its health bar under a canvas, a collider, tag "Player", an
// audio source and the PlayerController with its skill and upgrade effect templates.
ObjectRef AddPlayer(Engine& engine, Vec3 position);
// "SpawnPoint" at the right end of the lane.
ObjectRef AddSpawnPoint(Engine& engine, Vec3 position);
// "EnemySpawner" with the EnemySpawnController and its enemy root template.
ObjectRef AddEnemySpawner(Engine& engine);
// The enemy root, the hit effect, the skill, the upgrade effects, and the model and projectile templates
// under "Objects/Enemy/" and "Objects/Player/", whose names come from the tables.
void RegisterActorTemplates(Engine& engine);

// All of the above, at the stage's authored places.
void AddStageActors(Engine& engine);

}  // namespace ak
