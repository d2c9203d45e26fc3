/*
 * Connects the two buttons of the upgrade group to the player's upgrade methods. The listeners are
 * added on the first frame, and each click looks up the player anew, so a click without a player
 * only logs.
 */
#include "stage/upgrade_controller.h"

#include "platform/core/engine.h"
#include "stage/player_controller.h"

namespace ak {

void UpgradeController::OnFirstFrame() {
  SceneObject& group = object();
  // The buttons are found by position, not by name: the group's first child must be the power
  // button and its second the health button.
  powUPBtn = group.Child(0)->GetComponent<ui::Button>();
  hpUPBtn = group.Child(1)->GetComponent<ui::Button>();
  // Handles, not `this`: a click after the group is gone must find nothing.
  Ref<UpgradeController> self(this);
  powUPBtn->AddClickListener([self] {
    if (self) self->PowUpgrade();
  });
  hpUPBtn->AddClickListener([self] {
    if (self) self->HPUpgrade();
  });
}

void UpgradeController::PowUpgrade() {
  LogInfo("Selected Power Upgrade");
  if (Ref<PlayerController> player = PlayerController::Instance()) player->PlayerPowUpgrade();
}

void UpgradeController::HPUpgrade() {
  LogInfo("Selected Health Upgrade");
  if (Ref<PlayerController> player = PlayerController::Instance()) player->PlayerHPUpgrade();
}

}  // namespace ak
