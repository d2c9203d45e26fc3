#pragma once
// The profile panel of the stage's heads-up display: portrait, user id, score, level and
// the two health bars.
// Its widgets are assigned in the scene.
#include <string>

#include "app/singleton.h"
#include "platform/ui/image.h"
#include "platform/ui/label.h"
#include "platform/ui/slider.h"

namespace ak {

class ProfileController : public Singleton<ProfileController> {
 public:
  Ref<ui::Image> charPhoto;
  Ref<ui::Label> userIdText;
  Ref<ui::Label> scoreText;
  Ref<ui::Label> levelText;
  // Always shown beside the portrait: the character's health and the building's.
  Ref<ui::Slider> playerHPBar;
  Ref<ui::Slider> archHPBar;

  void SetUserId(const std::string& userId);
  void SetCharPhoto(const std::string& charName, int age);
  void SetScore(int gameScore);
  void SetPlayerLevel(int level);

 protected:
  // The bars follow the health wherever it changes: hits, upgrades, a new age, the fall.
  void OnFrame() override;
};

}  // namespace ak
