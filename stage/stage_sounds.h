#pragma once
// The stage's cues that outlive what caused them (a projectile gone at its hit, an enemy
// removed a second after its death): played on one source of the stage's own.
#include <string>
#include <string_view>
#include <vector>

#include "app/singleton.h"
#include "platform/audio/audio_source.h"

namespace ak {

class StageSounds : public Singleton<StageSounds> {
 public:
  // Projectile hit, enemy death, the skill, the boss warning, the clear.
  static constexpr const char* kHit = "Audio/hit";
  static constexpr const char* kEnemyDeath = "Audio/EnemyDeath";
  static constexpr const char* kSkill = "Audio/Skill";
  static constexpr const char* kBossWarning = "Audio/BossWarning";
  static constexpr const char* kStageClear = "Audio/StageClear";

  float audioVolume = 0.6f;

  // Plays `path` once on the stage's source, when there is one.
  static void Play(std::string_view path, float volumeScale = 1);
  void PlayCue(std::string_view path, float volumeScale = 1);

 protected:
  void OnFirstFrame() override;

 private:
  struct Started {
    std::string path;
    double at;
  };
  Ref<AudioSource> source_;
  // A crowd of hits in one moment is one sound, not a wall of them.
  std::vector<Started> recent_;
};

}  // namespace ak
