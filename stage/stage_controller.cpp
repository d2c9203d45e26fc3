/*
 * Drives a stage as a state machine: stageState is written here and by other classes, and OnFrame
 * acts on it, one step a frame. Waves counted by AddWaveCount lead to a boss, the Clear state to
 * SetNextAge, and that to a sequence ending in the next age or the crazy phase. Since the
 * character can die during a wait, those sequences test CharacterDead before they write a new
 * state. stageData is the run's own record, started from a table row and raised as waves and ages
 * pass.
 */
#include "stage/stage_controller.h"

#include <string>

#include "app/object_names.h"
#include "app/trans_controller.h"
#include "data/data_controller.h"
#include "platform/core/platform_info.h"
#include "platform/input/input_system.h"
#include "stage/arch_controller.h"
#include "stage/enemy_controller.h"
#include "stage/enemy_spawn_controller.h"
#include "stage/gameover_popup_controller.h"
#include "stage/player_controller.h"
#include "stage/profile_controller.h"
#include "stage/saturating.h"
#include "stage/stage_queries.h"
#include "stage/stage_sounds.h"

namespace ak {

namespace {

constexpr const char* kBackPrefix = "Objects/Stage/Back_0";
constexpr const char* kAgeIconPrefix = "GameUI/Stage/Icon_Age_0";
constexpr const char* kWaveLine = "-------------------------------";

}  // namespace

void StageController::OnFirstFrame() {
  Engine& engine = Engine::Current();
  boundary = Boundary(3.5f, -1.2f, 20, -7);
  // The table's row 1 starts the run on Android, row 0 elsewhere. This must precede the sprites
  // and the wave text below, which read stageData.
  SetStageData(IsAndroid() ? 1 : 0);
  stageState = StageState::Init;

  stageBGImg = engine.FindComponent<SpriteRenderer>(kStageBGImg);
  stageBGImg->SetSprite(kBackPrefix + std::to_string(stageData.sAge));

  ageImg = engine.FindComponent<ui::Image>(kAgeImg);
  waveText = engine.FindComponent<ui::Label>(kWaveText);
  clearText = engine.FindComponent<ui::Label>(kClearText);
  bossWarningText = engine.FindComponent<ui::Label>(kBossWarningText);
  ageImg->SetSprite(kAgeIconPrefix + std::to_string(stageData.sAge));
  // sLevel counts from 0 and the screen from 1. The sum is done in 64 bits, as sLevel can stand at
  // the 32-bit maximum.
  waveText->SetText(std::to_string(int64_t{stageData.sLevel} + 1));
  clearText->SetEnabled(false);
  bossWarningText->SetEnabled(false);

  pausePopup = engine.Find(kPausePopup);
  pauseBtn = engine.FindComponent<ui::Button>(kPauseBtn);
  Ref<StageController> self(this);
  pauseBtn->AddClickListener([self] {
    if (self) self->OnPause();
  });
  pausePopup->SetActive(false);

  gameoverPopup = engine.Find(kGameoverPopup);
  gameoverPopup->SetActive(false);
  upgradeGroup = engine.Find(kUpgradeGroup);
  upgradeGroup->SetActive(false);

  skillBtn = engine.FindComponent<ui::Button>(kSkillBtn);
  skillBtn->AddClickListener([self] {
    if (self) self->ShowSkill();
  });
  SetSkillEnable(false);

  playerStartPos = engine.Find(kPlayerObject)->Position();

  audioSource = object().GetComponent<AudioSource>();
  SetBGM(0);
}

void StageController::OnFrame() {
  StateStep();
  // After the state step, so a state that has just become Playing can be paused at once.
  // A player who leaves the game (another window, the home key) finds it paused.
  if (Input::GetKey(Key::kEscape) || Input::FocusLost()) OnPause();
}

// The switch reads the state once, so a state written by a case is acted on in the next frame:
// from Init, the fourth step writes Playing. States without work of their own fall to the empty
// cases and stay until something else writes.
void StageController::StateStep() {
  Ref<DataController> data = DataController::Instance();
  switch (stageState) {
    case StageState::Init: {
      LogInfo("Game Init");
      Ref<PlayerController> player = PlayerController::Instance();
      Ref<ProfileController> profile = ProfileController::Instance();
      // Comes first, since the profile lines below read the name, score and level that go with the
      // player set up here.
      player->SetPlayer(data->selectedChar, stageData.sAge);
      profile->SetCharPhoto(player->charData.cName, stageData.sAge);
      profile->SetUserId(data->userData.front().uID);
      profile->SetScore(player->playerData.GameScore);
      profile->SetPlayerLevel(player->playerData.Level);
      ArchController::Instance()->SetArchAge(stageData.sAge);
      stageState = StageState::Ready;
      break;
    }
    case StageState::Ready:
      LogInfo("Game Ready");
      stageState = StageState::Opening;
      break;
    case StageState::Opening:
      LogInfo("Game Opening");
      // The state machine does not wait for the curtain.
      TransController::Instance()->StageOpen(0.5f);
      stageState = StageState::Start;
      break;
    case StageState::Start:
      LogInfo("Game Start");
      EnemySpawnController::Instance()->EnemySpawnStart();
      stageState = StageState::Playing;
      break;
    case StageState::BossStart:
      LogInfo("Boss Start");
      EnemySpawnController::Instance()->BossSpawn(GetBossIndex());
      SetBGM(1);
      SetBossWarningText(2);
      stageState = StageState::Playing;
      break;
    case StageState::CrazyStart:
      LogInfo("Crazy Start");
      EnemySpawnController::Instance()->CrazySpawnStart();
      stageState = StageState::Playing;
      break;
    case StageState::Restart:
      LogInfo("Game Restart");
      stageState = StageState::Playing;
      break;
    case StageState::Pause:
      stageState = StageState::Wait;
      break;
    case StageState::Clear:
      stageState = StageState::Next;
      break;
    case StageState::Next:
      SetNextAge();
      // A boss still dying when the field is cleared writes Clear again; Wait wins.
      stageState = StageState::Wait;
      break;
    case StageState::GameOver: {
      SetBGM(2);
      EnemySpawnController::Instance()->EnemySpawnStop();
      gameoverPopup->SetActive(true);
      int score = PlayerController::Instance()->playerData.GameScore;
      gameoverPopup->GetComponent<GameoverPopupController>()->SetResult(stageData.sLevel, score);
      stageState = StageState::Wait;
      break;
    }
    case StageState::Playing:
    case StageState::Wait:
    case StageState::Reset:
    case StageState::Result:
    case StageState::Ending:
    case StageState::Finish:
      break;
  }
}

void StageController::SetStageData(int index) {
  Ref<DataController> data = DataController::Instance();
  if (index < 0 || static_cast<size_t>(index) >= data->stageData.size()) {
    // A table without this row must not end the run: the stage goes on with an empty record.
    LogError("The stage table has no row " + std::to_string(index) + "; the stage runs on an empty record");
    return;
  }
  // Copied out of the table, so that raising sLevel and sAge during the run leaves the loaded row
  // as it was for the next stage.
  const StageData& row = data->stageData[static_cast<size_t>(index)];
  stageData.sLevel = row.sLevel;
  stageData.sType = row.sType;
  stageData.sAge = row.sAge;
  stageData.sWaveCount = row.sWaveCount;
  stageData.sSpawnCount = row.sSpawnCount;
  stageData.sWaveDelay = row.sWaveDelay;
  stageData.sSpawnDelay = row.sSpawnDelay;
}

// 0 is the ordinary music, 1 the boss's, 2 the end of the run. Any other index keeps the clip
// already set but still calls Play.
void StageController::SetBGM(int bgmIndex) {
  static constexpr const char* kClips[] = {"Audio/Infinite Descent", "Audio/Mission Plausible",
                                           "Audio/GameOver"};
  if (bgmIndex >= 0 && bgmIndex < 3) audioSource->SetClip(kClips[bgmIndex]);
  audioSource->SetVolume(audioVolume);
  audioSource->Play();
}

void StageController::OnPause() {
  // Continue leads back to Playing through Restart, so a pause from any other state would lose a
  // transition under way. Repeated calls from a held key stop here too.
  if (stageState != StageState::Playing || gameoverPopup->ActiveSelf()) return;
  stageState = StageState::Pause;
  pausePopup->SetActive(true);
  Engine::Current().HoldPauseScope(object().GetPauseScope(), true);
}

void StageController::Continue() {
  pausePopup->SetActive(false);
  Engine::Current().HoldPauseScope(object().GetPauseScope(), false);
  // A run that has ended stays ended behind its popup.
  if (CharacterDead() || gameoverPopup->ActiveSelf()) return;
  stageState = StageState::Restart;
}

// Asks the engine for the hold and not stageState, since Wait also stands for a change of age and
// for the end of a run.
bool StageController::Paused() const {
  return Engine::Current().IsHeld(object());
}

void StageController::DestroyAllEnemy() {
  for (ObjectRef enemy : Engine::Current().FindAllWithTag(kEnemyTag)) {
    if (!enemy) continue;
    if (Ref<EnemyController> controller = enemy->GetComponent<EnemyController>()) controller->EnemyDead();
  }
}

// --- waves, ages, bosses and the crazy phase

void StageController::AddWaveCount() {
  stageData.sLevel = SaturatingAdd(stageData.sLevel, 1);
  waveText->SetText(std::to_string(int64_t{stageData.sLevel} + 1));
  LogInfo(kWaveLine + std::to_string(stageData.sLevel) + kWaveLine);
  // The last wave of each group belongs to the boss: with sWaveCount 4 a group is 5 waves, so the
  // shown waves 5, 10 and 15 (sLevel 4, 9 and 14) are boss waves. With sWaveCount 0 every wave is
  // one.
  const int64_t perAge = int64_t{stageData.sWaveCount} + 1;
  // Also keeps the remainder below from dividing by zero, which sWaveCount -1 would cause.
  if (perAge <= 0) {
    // A negative wave count has no boss wave at all; the table loader refuses such a row.
    return;
  }
  if ((int64_t{stageData.sLevel} + 1) % perAge == 0) {
    // The ordinary spawning stops before the boss is asked for; the next state step places it.
    EnemySpawnController::Instance()->EnemySpawnStop();
    stageState = StageState::BossStart;
  }
}

int StageController::GetBossIndex() const {
  switch (stageData.sAge) {
    case 1:
      return 4;
    case 2:
      return 5;
    default:
      return 3;
  }
}

void StageController::SetBossWarningText(float delayTime) {
  bossWarningText->SetEnabled(true);
  StageSounds::Play(StageSounds::kBossWarning);
  StartSequence(BossWarnTextTimer(delayTime));
}

Sequence StageController::BossWarnTextTimer(float delayTime) {
  co_await WaitSeconds(delayTime);
  bossWarningText->SetEnabled(false);
}

// With sWaveCount 4 the limit is 15: a field cleared on shown wave 5 or 10 leads to the next age,
// one cleared on wave 15 to the crazy phase.
void StageController::SetNextAge() {
  DestroyAllEnemy();
  clearText->SetEnabled(true);
  StageSounds::Play(StageSounds::kStageClear);
  // The choice depends only on the wave counter: three full ages of waves lead on.
  if (int64_t{stageData.sLevel} + 1 < 3 * int64_t{stageData.sWaveCount} + 3) {
    // The age rises now, but the icon, background and model follow only behind the curtain, in
    // NextAgeSequence.
    stageData.sAge = SaturatingAdd(stageData.sAge, 1);
    LogInfo("Your Age: " + std::to_string(stageData.sAge));
    StartSequence(NextAgeSequence());
  } else {
    LogInfo("Crazy Start");
    StartSequence(CrazySequence());
  }
}

// Takes three seconds in all: one with the clear text, one for the curtain to close, one behind
// it. The character may die in any of them, and a GameOver written then must not be replaced by
// Playing.
Sequence StageController::NextAgeSequence() {
  co_await WaitSeconds(1);
  if (CharacterDead()) {
    clearText->SetEnabled(false);
    co_return;
  }
  TransController::Instance()->StageClose(0);
  co_await WaitSeconds(1);

  // Behind the curtain.
  int age = stageData.sAge;
  if (!CharacterDead()) {
    ageImg->SetSprite(kAgeIconPrefix + std::to_string(age));
    stageBGImg->SetSprite(kBackPrefix + std::to_string(age));
    Ref<PlayerController> player = PlayerController::Instance();
    // A new age refills the health and restarts the skill's wait. The score stays, as SetPlayer
    // clears it only for ages below 1, and the level still counts towards the power.
    player->SetPlayer(DataController::Instance()->selectedChar, age);
    ProfileController::Instance()->SetCharPhoto(player->charData.cName, age);
    // A fallen building stays fallen; the change of age goes on without it.
    if (Ref<ArchController> arch = ArchController::Instance()) arch->SetArchAge(age);
    if (ObjectRef playerObject = Engine::Current().Find(kPlayerObject))
      playerObject->SetPosition(playerStartPos);
    SetBGM(0);
  }
  co_await WaitSeconds(1);

  // Opened in any case: the curtain would hide the game-over popup.
  TransController::Instance()->StageOpen(0);
  clearText->SetEnabled(false);
  if (CharacterDead()) co_return;
  EnemySpawnController::Instance()->EnemySpawnStart();
  stageState = StageState::Playing;
}

// Same rhythm as NextAgeSequence, but age, background, model and health stay; only the music goes
// back. It ends in CrazyStart and leaves the spawning to the next state step.
Sequence StageController::CrazySequence() {
  co_await WaitSeconds(1);
  if (CharacterDead()) {
    clearText->SetEnabled(false);
    co_return;
  }
  TransController::Instance()->StageClose(0);
  co_await WaitSeconds(1);
  if (!CharacterDead()) SetBGM(0);
  co_await WaitSeconds(1);
  TransController::Instance()->StageOpen(0);
  clearText->SetEnabled(false);
  if (CharacterDead()) co_return;
  stageState = StageState::CrazyStart;
}

// --- score and experience

void StageController::StatsUpdate(int score, int exp) {
  // What falls after the character counts for nothing: the score is already being sent.
  if (CharacterDead()) return;
  Ref<PlayerController> player = PlayerController::Instance();
  PlayerData& progress = player->playerData;
  progress.GameScore = SaturatingAdd(progress.GameScore, score);
  progress.EXP = SaturatingAdd(progress.EXP, exp);
  ProfileController::Instance()->SetScore(progress.GameScore);
  LogInfo("Player EXP: " + std::to_string(progress.EXP));
  // The threshold grows with the wave: NextEXP 50 and sLevel 3 need 80. EXP is not lowered here;
  // choosing an upgrade sets it to 0, so until then further calls can show the group again.
  if (progress.EXP >= int64_t{progress.NextEXP} + 10 * int64_t{stageData.sLevel})
    upgradeGroup->SetActive(true);
}

void StageController::SetUpgradePopupEnable(bool enableValue) {
  upgradeGroup->SetActive(enableValue);
}

// --- the skill button

void StageController::SetSkillEnable(bool check) {
  skillBtn->SetEnabled(check);
  skillBtn->SetInteractable(check);
}

// SkillLaunch also starts the next wait, at whose end PlayerController enables the button again.
void StageController::ShowSkill() {
  LogInfo("Launch Skill!!");
  PlayerController::Instance()->SkillLaunch();
  SetSkillEnable(false);
}

}  // namespace ak
