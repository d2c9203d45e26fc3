#pragma once
// The benches' field of the last phase: enemies kept at a count, one in ten on the character.
#include <algorithm>
#include <vector>

#include "platform/core/engine.h"
#include "scenes/stage_actors.h"
#include "stage/enemy_controller.h"
#include "stage/stage_controller.h"

namespace ak::bench {

// Brings `enemies` back to `count` live ones.
inline void TopUpEnemies(Engine& engine, const StageController& stage, const SceneObject& player,
                         std::vector<ObjectRef>& enemies, int count) {
  std::erase_if(enemies, [](const ObjectRef& e) { return !e; });
  Random& random = engine.random();
  const ObjectTemplate* root = engine.templates().Find(kEnemyRootPath);
  while (static_cast<int>(enemies.size()) < count) {
    bool onPlayer = enemies.size() % 10 == 0;
    Vec3 p = player.Position();
    float x = onPlayer ? p.x + 0.2f : random.Range(-6.0f, 20.0f);
    float y = onPlayer ? p.y : random.Range(stage.boundary.minHeight, stage.boundary.maxHeight);
    ObjectRef e = engine.Instantiate(*root, {x, y, y + 2}, 0);
    e->GetComponent<EnemyController>()->SetEnemy(random.Range(0, 3), stage.stageData.sLevel);
    enemies.push_back(e);
  }
}

}  // namespace ak::bench
