#include "stage/profile_controller.h"

#include <string>

namespace ak {

void ProfileController::SetUserId(const std::string& userId) {
  userIdText->SetText(userId);
}

void ProfileController::SetCharPhoto(const std::string& charName, int age) {
  // The age follows "_0" directly: age 1 ends in _01.
  charPhoto->SetSprite("GameUI/Stage/Photo_" + charName + "_0" + std::to_string(age));
  charPhoto->SetEnabled(true);
}

void ProfileController::SetScore(int gameScore) {
  scoreText->SetText(std::to_string(gameScore));
}

void ProfileController::SetPlayerLevel(int level) {
  levelText->SetText("LV." + std::to_string(level + 1));
}

}  // namespace ak
