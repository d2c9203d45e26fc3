/*
 * Turns press and release on the attack button into the player's StartAttack and StopAttack, and
 * sets the button's opacity to match. The look changes even when there is no player to command.
 */
#include "stage/vpad_button_controller.h"

#include "platform/core/log.h"
#include "platform/ui/image.h"
#include "stage/player_controller.h"

namespace ak {

void VPadButtonController::OnFirstFrame() {
  ShowLook(false);
}

void VPadButtonController::ShowLook(bool held) {
  Ref<ui::Image> image = object().GetComponent<ui::Image>();
  if (!image) return;
  image->SetEnabled(!hiddenUntilUsed);
  Color c = image->GetColor();
  c.a = held ? heldAlpha : restAlpha;
  image->SetColor(c);
}

void VPadButtonController::OnPointerDown(const PointerEvent&) {
  // Cleared before ShowLook, which enables the image by this flag, so the first press reveals the
  // button for good.
  hiddenUntilUsed = false;
  ShowLook(true);
  if (Ref<PlayerController> player = PlayerController::Instance()) player->StartAttack();
  LogInfo("Attack!");
}

void VPadButtonController::OnPointerUp(const PointerEvent&) {
  ShowLook(false);
  if (Ref<PlayerController> player = PlayerController::Instance()) player->StopAttack();
  LogInfo("Stop Attack");
}

}  // namespace ak
