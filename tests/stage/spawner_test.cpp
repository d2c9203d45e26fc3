// The spawner: batches per wave, the wave counter, the boss, the last phase's stream, the
// choice of kinds and where enemies are placed.
#include <gtest/gtest.h>

#include <algorithm>
#include <set>

#include "app/object_names.h"
#include "stage/last_phase.h"
#include "tests/stage/stage_fixture.h"

namespace ak::test {
namespace {

// Times in these tests are offsets from the frame in which the spawner logs its start.
// OpenSpawning stores that moment in started and StepTo runs frames up to an offset from it. Tests
// set their table rows before OpenSpawning opens the stage; the boss test, which changes values
// afterwards, writes to the stage's own record instead.
class SpawnerTest : public StageTest {
 protected:
  SpawnerTest() {
    for (EnemyData& e : tables.enemy) e.eSpeed = 0;  // they stand where they were placed
  }
  // From the frame the spawner starts (the fifth frame) on.
  void OpenSpawning() {
    Open();
    Step(4);
    ASSERT_TRUE(Logged("Enemy Spawn Start!!"));
    started = engine.clock().Time();
  }
  // The offset counts from the start and not from the previous call, so StepTo(0.45) followed by
  // StepTo(0.55) runs only 0.1 s more.
  void StepTo(double secondsAfterStart) { StepSeconds(started + secondsAfterStart - engine.clock().Time()); }
  // Matches by prefix because these lines end in a number that varies. The comparison yields a
  // bool, which adds 0 or 1.
  int Lines(std::string_view prefix) const {
    int n = 0;
    for (const auto& l : engine.log().Lines()) n += l.message.starts_with(prefix);
    return n;
  }
  static constexpr const char* kWaveLine = "-------------------------------";

  double started = 0;
};

struct BatchCase {
  int spawnCount;
  size_t placed;
  std::vector<std::string> counts;
};

class BatchTest : public SpawnerTest, public ::testing::WithParamInterface<BatchCase> {};

TEST_P(BatchTest, ABatchPlacesOneMoreThanItsCountEachASpawnDelayApart) {
  const BatchCase& c = GetParam();
  tables.stage[0].sSpawnCount = c.spawnCount;
  tables.stage[0].sSpawnDelay = 0.5f;
  OpenSpawning();
  // 0.45 and 0.55 lie on either side of the 0.5 s delay, which proves that the wait comes before
  // the first enemy and not after it.
  StepTo(0.45);
  EXPECT_TRUE(Enemies().empty());
  StepTo(0.55);
  EXPECT_EQ(Enemies().size(), std::min<size_t>(c.placed, 1));
  StepTo(5);
  EXPECT_EQ(Enemies().size(), c.placed);
  std::vector<std::string> counts;
  for (const auto& m : Messages()) {
    // 19 is the length of the prefix, so only the number is kept.
    if (m.starts_with("Enemy Spawn Count: ")) counts.push_back(m.substr(19));
  }
  EXPECT_EQ(counts, c.counts);
}

INSTANTIATE_TEST_SUITE_P(Counts, BatchTest,
                         ::testing::Values(BatchCase{0, 1, {"0"}}, BatchCase{2, 3, {"2", "1", "0"}},
                                           BatchCase{-1, 0, {}}));

TEST_F(SpawnerTest, AWaveSequenceOfWaveCountZeroStartsOneBatchAndAdvancesOnce) {
  tables.stage[0].sWaveCount = 0;
  tables.stage[0].sWaveDelay = 1;
  tables.stage[0].sSpawnDelay = 0.1f;
  OpenSpawning();
  // The counter advances when the wave delay of 1 s has passed, not when the batch starts.
  StepTo(0.95);
  EXPECT_EQ(Lines(kWaveLine), 0);
  StepTo(1.05);
  EXPECT_EQ(Count(std::string(kWaveLine) + "1" + kWaveLine), 1);
  StepTo(6);
  EXPECT_EQ(Lines("Enemy Spawn Count: "), 1);
  EXPECT_EQ(Lines(kWaveLine), 1);
  EXPECT_FALSE(engine.IsRunning(Spawner()->enemyWaveSequence));
}

TEST_F(SpawnerTest, TheFirstAgesBossWaveStartsOneMoreBatch) {
  tables.stage[0].sWaveCount = 3;
  tables.stage[0].sWaveDelay = 2;
  tables.stage[0].sSpawnDelay = 0.1f;
  OpenSpawning();
  // Batches begin at 0, 2 and 4 s, so three have begun by 5.9 s. The fourth comes with the advance
  // at 6 s, and its count line is written before its first spawn delay of 0.1 s is over.
  StepTo(5.9);
  EXPECT_EQ(Lines("Enemy Spawn Count: "), 3);
  StepTo(6.05);  // the third advance reaches the boss wave and stops the sequence
  EXPECT_TRUE(Logged("Enemy Spawn Stop!!"));
  EXPECT_EQ(Lines("Enemy Spawn Count: "), 4);
  StepTo(20);
  EXPECT_EQ(Lines("Enemy Spawn Count: "), 4);
  EXPECT_EQ(Lines(kWaveLine), 3);
}

TEST_F(SpawnerTest, BatchesLongerThanTheWaveDelayOverlap) {
  tables.stage[0].sSpawnCount = 3;
  tables.stage[0].sSpawnDelay = 1;
  tables.stage[0].sWaveDelay = 2;
  OpenSpawning();
  StepTo(3.5);  // first batch at 1, 2, 3; the second, begun at 2, at 3
  // Three enemies of the first batch and one of the second. If the second batch waited for the
  // first to finish, there would be only three here.
  EXPECT_EQ(Enemies().size(), 4u);
}

TEST_F(SpawnerTest, NormalEnemiesStandAtRandomHeightsOnTheLane) {
  tables.stage[0].sSpawnCount = 29;
  tables.stage[0].sSpawnDelay = 0.05f;
  OpenSpawning();
  ObjectRef spawnPoint = engine.Find(kSpawnPoint);
  spawnPoint->SetRotation(0);
  StepTo(2);
  auto enemies = Enemies();
  ASSERT_EQ(enemies.size(), 30u);
  std::set<float> heights;
  for (const auto& e : enemies) {
    Vec3 p = e->object().Position();
    EXPECT_FLOAT_EQ(p.x, spawnPoint->Position().x);
    EXPECT_GE(p.y, -1.2f);
    EXPECT_LE(p.y, 3.5f);
    // Depth follows height, two units further, so the lane from -1.2 to 3.5 covers depths from 0.8
    // to 5.5.
    EXPECT_FLOAT_EQ(p.z, p.y + 2);
    EXPECT_FALSE(e->object().Parent());
    EXPECT_EQ(e->enemyData.eName, "E0");  // wave counter 0
    EXPECT_FLOAT_EQ(e->enemyData.eLevel, 0);
    heights.insert(p.y);
  }
  // More than 20 different heights among 30 enemies show that the height is drawn per enemy and
  // not once per batch.
  EXPECT_GT(heights.size(), 20u);
}

TEST_F(SpawnerTest, TheBossComesOneWaveDelayLaterAtTheSpawnPointsHeight) {
  OpenSpawning();
  // Written to the running stage after the load, so the two second wait below shows that BossSpawn
  // takes its delay from the stage's record.
  Stage()->stageData.sWaveDelay = 2;
  Stage()->stageData.sLevel = 4;
  Spawner()->BossSpawn(4);
  StepTo(1.95);
  EXPECT_TRUE(Enemies().empty());
  StepTo(2.05);
  auto enemies = Enemies();
  ASSERT_EQ(enemies.size(), 1u);
  EXPECT_EQ(enemies[0]->enemyData.eName, "E4");
  EXPECT_EQ(enemies[0]->enemyData.eType, "Boss");
  EXPECT_FLOAT_EQ(enemies[0]->enemyData.eLevel, 4);
  Vec3 spawn = engine.Find(kSpawnPoint)->Position();
  EXPECT_FLOAT_EQ(enemies[0]->object().Position().y, spawn.y);
  EXPECT_FLOAT_EQ(enemies[0]->object().Position().z, spawn.y + 2);
}

TEST_F(SpawnerTest, KindsWidenWithTheWaveCounter) {
  OpenSpawning();
  struct Case {
    std::vector<int> levels;
    std::set<int> kinds;
  };
  for (const Case& c :
       {Case{{0, 1, 2}, {0}}, Case{{3, 4, 5}, {0, 1}}, Case{{6, 10, 11, 40, -1}, {0, 1, 2}}}) {
    for (int level : c.levels) {
      SCOPED_TRACE(level);
      std::set<int> seen;
      // With three kinds drawn evenly, the chance that 300 draws miss one is negligible, so the
      // exact set can be compared.
      for (int i = 0; i < 300; ++i) seen.insert(Spawner()->GetEnemy(level));
      EXPECT_EQ(seen, c.kinds);
    }
  }
}

TEST_F(SpawnerTest, OneCrazyEnemyInTenIsOfABossKind) {
  OpenSpawning();
  std::vector<int> byKind(6);
  const int draws = 6000;
  for (int i = 0; i < draws; ++i) {
    int kind = Spawner()->GetCrazyEnemy();
    ASSERT_GE(kind, 0);
    ASSERT_LE(kind, 5);
    ++byKind[static_cast<size_t>(kind)];
  }
  int bosses = byKind[3] + byKind[4] + byKind[5];
  // About 600 of the 6000 draws should be bosses, with a standard deviation near 23. The tolerance
  // of 0.02 allows 120 either way, which keeps chance failures rare.
  EXPECT_NEAR(bosses / double(draws), 0.1, 0.02);
  for (int kind = 0; kind < 6; ++kind) {
    EXPECT_NEAR(byKind[static_cast<size_t>(kind)] / double(draws), kind < 3 ? 0.3 : 1 / 30.0, 0.025);
  }
}

TEST_F(SpawnerTest, TheCrazyStreamComesFasterAndStrongerMarkedCrazy) {
  tables.stage[0].sSpawnDelay = 0.5f;
  tables.stage[0].sSpawnCount = -1;  // the waves' batches place nobody
  tables.stage[0].sLevel = 14;
  OpenSpawning();
  Spawner()->CrazySpawnStart();
  EXPECT_TRUE(Logged("Crazy Spawn Start!!"));
  Stage()->stageState = StageState::Wait;  // the stream does not look at the state
  // Each enemy's time and level, frame by frame, against the rule's waits summed up.
  std::vector<double> placedAt;
  std::vector<Ref<EnemyController>> enemies;
  while (engine.clock().Time() < started + 30) {
    Step();
    for (const auto& e : Enemies()) {
      if (std::find(enemies.begin(), enemies.end(), e) == enemies.end()) {
        enemies.push_back(e);
        placedAt.push_back(engine.clock().Time() - started);
      }
    }
  }
  ASSERT_GT(enemies.size(), 20u);  // enough waits to see them shrink
  // due sums the waits the rule asks for, while last is the frame on which the previous enemy was
  // seen. They drift apart because each wait is rounded up to a whole frame.
  double due = 0, last = 0;
  for (size_t i = 0; i < enemies.size(); ++i) {
    const double wait = LastPhaseRule::SpawnDelay(0.5f, due);
    due += wait;
    SCOPED_TRACE("enemy " + std::to_string(i));
    // A wait ends on the first frame at or after its length.
    EXPECT_GE(placedAt[i] - last, wait - 1e-6);
    EXPECT_LT(placedAt[i] - last, wait + 1.0 / 60 + 1e-6);
    last = placedAt[i];
    EXPECT_EQ(enemies[i]->enemyData.eLevel, static_cast<float>(LastPhaseRule::Level(14, due)));
    EXPECT_EQ(enemies[i]->enemyData.eType, "Crazy");
  }
  EXPECT_EQ(enemies.front()->enemyData.eLevel, 14);
  EXPECT_GE(enemies.back()->enemyData.eLevel, 18);
  // The spawner's own seconds are the sum of the rule's waits, not the clock time that passed, so
  // frame rounding does not speed up the stream.
  EXPECT_DOUBLE_EQ(Spawner()->crazySeconds, due);
  // A boss kind in the stream is no boss: its death does not clear the age.
  Stage()->stageState = StageState::Playing;
  for (const auto& e : enemies) e->EnemyDead();
  EXPECT_EQ(Stage()->stageState, StageState::Playing);

  Spawner()->CrazySpawnStop();
  EXPECT_TRUE(Logged("Crazy Spawn Stop!!"));
  StepTo(40);
  EXPECT_EQ(Enemies().size(), 0u);
}

TEST_F(SpawnerTest, StoppingAnEndedWaveSequenceChangesNothing) {
  tables.stage[0].sWaveCount = 0;
  tables.stage[0].sWaveDelay = 0.5f;
  tables.stage[0].sSpawnDelay = 0.1f;
  OpenSpawning();
  StepTo(3);
  ASSERT_FALSE(engine.IsRunning(Spawner()->enemyWaveSequence));
  const size_t placed = Enemies().size();
  const size_t sequences = engine.SequenceCount();
  Spawner()->EnemySpawnStop();
  EXPECT_TRUE(Logged("Enemy Spawn Stop!!"));
  // The handle belongs to a sequence that has ended. Stopping it must not take away some other
  // sequence that is still running.
  EXPECT_EQ(engine.SequenceCount(), sequences);
  StepTo(6);
  EXPECT_EQ(Enemies().size(), placed);
}

}  // namespace
}  // namespace ak::test
