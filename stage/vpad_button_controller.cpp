#include "stage/vpad_button_controller.h"

#include "platform/core/log.h"
#include "stage/player_controller.h"

namespace ak {

void VPadButtonController::OnPointerDown(const PointerEvent&) {
  if (Ref<PlayerController> player = PlayerController::Instance()) player->StartAttack();
  LogInfo("Attack!");
}

void VPadButtonController::OnPointerUp(const PointerEvent&) {
  if (Ref<PlayerController> player = PlayerController::Instance()) player->StopAttack();
  LogInfo("Stop Attack");
}

}  // namespace ak
