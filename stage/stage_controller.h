#pragma once
// The spine of the stage scene: its own copy of the stage record, the movement bounds, the
// interface it drives and the state machine that turns stageState into actions once a frame.
#include "app/singleton.h"
#include "data/records.h"
#include "platform/audio/audio_source.h"
#include "platform/core/math.h"
#include "platform/render/sprite_renderer.h"
#include "platform/ui/button.h"
#include "platform/ui/image.h"
#include "platform/ui/label.h"
#include "stage/stage_state.h"

namespace ak {

class StageController : public Singleton<StageController> {
 public:
  StageData stageData;
  StageState stageState = StageState::Init;
  Boundary boundary;
  Ref<SpriteRenderer> stageBGImg;
  Ref<ui::Image> ageImg;
  Ref<ui::Label> waveText;
  Ref<ui::Label> clearText;
  Ref<ui::Label> bossWarningText;
  ObjectRef pausePopup;
  ObjectRef gameoverPopup;
  Ref<ui::Button> pauseBtn;
  ObjectRef upgradeGroup;
  Ref<ui::Button> skillBtn;
  Vec3 playerStartPos;
  Ref<AudioSource> audioSource;
  float audioVolume = 0.5f;

  // The stage run itself.
  void SetStageData(int index);
  void SetBGM(int bgmIndex);
  // Holds the stage's world and course under the pause popup; Continue lets them go.
  void OnPause();
  void Continue();
  bool Paused() const;
  void DestroyAllEnemy();

  // Waves, ages, bosses and the crazy phase.
  void AddWaveCount();
  int GetBossIndex() const;
  void SetBossWarningText(float delayTime);
  void SetNextAge();
  Sequence BossWarnTextTimer(float delayTime);
  Sequence NextAgeSequence();
  Sequence CrazySequence();

  // Score, experience and the upgrade choice.
  void StatsUpdate(int score, int exp);
  void SetUpgradePopupEnable(bool enableValue);

  // The skill button.
  void SetSkillEnable(bool check);
  void ShowSkill();

 protected:
  void OnFirstFrame() override;
  void OnFrame() override;

 private:
  void StateStep();
};

}  // namespace ak
