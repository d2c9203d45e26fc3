#pragma once
// Brings the enemies on: a batch per wave, the boss, and the endless stream of the last
// phase, each enemy a copy of the enemy root template at the spawn point.
#include <memory>

#include "app/singleton.h"
#include "platform/core/object_template.h"

namespace ak {

class EnemySpawnController : public Singleton<EnemySpawnController> {
 public:
  SequenceHandle enemyWaveSequence;
  SequenceHandle crazySpawnSequence;
  ObjectRef spawnPoint;
  // Seconds the last phase's stream has run, by its own waits.
  double crazySeconds = 0;
  // The enemy root; assigned in the stage scene.
  std::shared_ptr<const ObjectTemplate> EnemyTransform;

  void EnemySpawnStart();
  void EnemySpawnStop();
  void CrazySpawnStart();
  void CrazySpawnStop();
  void BossSpawn(int32_t bossIndex);
  int32_t GetEnemy(int32_t stageLevel);
  int32_t GetCrazyEnemy();

  Sequence WaveSpawn(int32_t waveCount);
  Sequence EnemySpawn(int32_t spawnCount);
  Sequence BossSpawnSequence(int32_t bossIndex);
  Sequence CrazySpawn();

 protected:
  void OnFirstFrame() override;

 private:
  enum class Kind { kNormal, kBoss };
  // The new enemy's controller, or absent when the root could not be made.
  Ref<class EnemyController> PlaceEnemy(int32_t index, Kind kind, int32_t level);
};

}  // namespace ak
