/*
 * Writes stage values into the profile panel's widgets. The setters run only when called, while
 * the two health bars are refreshed every frame from the player and arch singletons, so code that
 * changes health need not notify the panel.
 */
#include "stage/profile_controller.h"

#include <algorithm>
#include <string>

#include "stage/arch_controller.h"
#include "stage/player_controller.h"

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

// Levels count from 0 but are shown from 1: level 0 reads "LV.1".
void ProfileController::SetPlayerLevel(int level) {
  levelText->SetText("LV." + std::to_string(level + 1));
}

namespace {
void ShowOnBar(const Ref<ui::Slider>& bar, float value, float max) {
  if (!bar) return;
  // The range is set before the value and only when it differs. A max of 0 keeps the old range, so
  // an absent building shows 0 on its former scale.
  if (max > 0 && bar->Max() != max) bar->SetRange(0, max);
  bar->SetValue(std::max(0.0f, value));
}
}  // namespace

void ProfileController::OnFrame() {
  if (Ref<PlayerController> player = PlayerController::Instance())
    ShowOnBar(playerHPBar, player->charData.cHealth, player->playerMaxHealth);
  // A fallen building is gone: its bar stays empty.
  Ref<ArchController> arch = ArchController::Instance();
  ShowOnBar(archHPBar, arch ? arch->archHealth : 0, arch ? arch->archMaxHealth : 0);
}

}  // namespace ak
