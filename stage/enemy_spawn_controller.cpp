#include "stage/enemy_spawn_controller.h"

#include <string>

#include "app/object_names.h"
#include "platform/core/engine.h"
#include "stage/enemy_controller.h"
#include "stage/last_phase.h"
#include "stage/stage_controller.h"

namespace ak {

void EnemySpawnController::OnFirstFrame() {
  spawnPoint = Engine::Current().Find(kSpawnPoint);
}

void EnemySpawnController::EnemySpawnStart() {
  LogInfo("Enemy Spawn Start!!");
  enemyWaveSequence = StartSequence(WaveSpawn(StageController::Instance()->stageData.sWaveCount));
}

// Stops the wave loop's own handle; batches are started as sequences of their own, whose handles
// are not kept.
void EnemySpawnController::EnemySpawnStop() {
  LogInfo("Enemy Spawn Stop!!");
  StopSequence(enemyWaveSequence);
}

void EnemySpawnController::CrazySpawnStart() {
  LogInfo("Crazy Spawn Start!!");
  crazySpawnSequence = StartSequence(CrazySpawn());
}

void EnemySpawnController::CrazySpawnStop() {
  LogInfo("Crazy Spawn Stop!!");
  StopSequence(crazySpawnSequence);
}

void EnemySpawnController::BossSpawn(int32_t bossIndex) {
  StartSequence(BossSpawnSequence(bossIndex));
}

Sequence EnemySpawnController::WaveSpawn(int32_t waveCount) {
  // A stop from inside AddWaveCount lets this pass finish: one more batch may start
  // before the wait that is never resumed.
  while (waveCount >= 0) {
    StartSequence(EnemySpawn(StageController::Instance()->stageData.sSpawnCount));
    co_await WaitSeconds(StageController::Instance()->stageData.sWaveDelay);
    --waveCount;
    StageController::Instance()->AddWaveCount();
  }
}

Sequence EnemySpawnController::EnemySpawn(int32_t spawnCount) {
  while (spawnCount >= 0) {
    LogInfo("Enemy Spawn Count: " + std::to_string(spawnCount));
    co_await WaitSeconds(StageController::Instance()->stageData.sSpawnDelay);
    PlaceEnemy(GetEnemy(StageController::Instance()->stageData.sLevel), Kind::kNormal,
               StageController::Instance()->stageData.sLevel);
    --spawnCount;
  }
}

Sequence EnemySpawnController::BossSpawnSequence(int32_t bossIndex) {
  co_await WaitSeconds(StageController::Instance()->stageData.sWaveDelay);
  PlaceEnemy(bossIndex, Kind::kBoss, StageController::Instance()->stageData.sLevel);
}

Sequence EnemySpawnController::CrazySpawn() {
  // Counted by the stream's own waits, so time the stream stands still does not count.
  crazySeconds = 0;
  for (;;) {
    const float delay =
        LastPhaseRule::SpawnDelay(StageController::Instance()->stageData.sSpawnDelay, crazySeconds);
    co_await WaitSeconds(delay);
    crazySeconds += delay;
    const int32_t level = LastPhaseRule::Level(StageController::Instance()->stageData.sLevel, crazySeconds);
    if (Ref<EnemyController> enemy = PlaceEnemy(GetCrazyEnemy(), Kind::kNormal, level))
      enemy->enemyData.eType = "Crazy";
  }
}

int32_t EnemySpawnController::GetEnemy(int32_t stageLevel) {
  int32_t limit = 3;
  if (stageLevel >= 0 && stageLevel <= 2) {
    limit = 0;
  } else if (stageLevel >= 3 && stageLevel <= 5) {
    limit = 2;
  }
  return Engine::Current().random().Range(0, limit);
}

int32_t EnemySpawnController::GetCrazyEnemy() {
  Random& random = Engine::Current().random();
  // One draw picks the group and a second the index: only a 9 leads to the upper range.
  if (random.Range(0, 10) == 9) return random.Range(3, 6);
  return random.Range(0, 3);
}

Ref<EnemyController> EnemySpawnController::PlaceEnemy(int32_t index, Kind kind, int32_t level) {
  Engine& engine = Engine::Current();
  if (!EnemyTransform || !spawnPoint) {
    LogError("EnemySpawnController: no enemy template or no \"SpawnPoint\" to place enemy " +
             std::to_string(index));
    return {};
  }
  const Vec3 at = spawnPoint->Position();
  const Boundary& bounds = StageController::Instance()->boundary;
  const float y = kind == Kind::kBoss ? at.y : engine.random().Range(bounds.minHeight, bounds.maxHeight);
  // A figure's depth is its height plus 2, so lower figures stand in front.
  ObjectRef root = engine.Instantiate(*EnemyTransform, {at.x, y, y + 2}, spawnPoint->Rotation());
  Ref<EnemyController> enemy = root ? root->GetComponent<EnemyController>() : Ref<EnemyController>();
  if (enemy) enemy->SetEnemy(index, level);
  // A boss is tall: higher up the lane than a boss wave puts it, it and its bar would rise
  // into the heads-up strip.
  if (enemy && enemy->enemyData.eType == "Boss" && y > at.y) root->SetPosition({at.x, at.y, at.y + 2});
  return enemy;
}

}  // namespace ak
