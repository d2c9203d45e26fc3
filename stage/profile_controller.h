#pragma once
// The profile panel of the stage's heads-up display: portrait, user id, score and level.
// Its widgets are assigned in the scene.
#include <string>

#include "app/singleton.h"
#include "platform/ui/image.h"
#include "platform/ui/label.h"

namespace ak {

class ProfileController : public Singleton<ProfileController> {
 public:
  Ref<ui::Image> charPhoto;
  Ref<ui::Label> userIdText;
  Ref<ui::Label> scoreText;
  Ref<ui::Label> levelText;

  void SetUserId(const std::string& userId);
  void SetCharPhoto(const std::string& charName, int age);
  void SetScore(int gameScore);
  void SetPlayerLevel(int level);
};

}  // namespace ak
