#include "stage/button_key_controller.h"

#include "platform/input/input_system.h"
#include "platform/ui/button.h"
#include "platform/ui/ui_system.h"

namespace ak {

void ButtonKeyController::OnFrame() {
  if (!Input::GetKeyDown(key)) return;
  // A key is a press on the button: what would stop the pointer there (a popup that takes
  // every press, a control drawn over it) stops the key too.
  if (!ui::UiSystem::PressWouldReach(object())) return;
  // Click answers only when the button is usable: a skill still recharging stays so.
  if (Ref<ui::Button> button = object().GetComponent<ui::Button>()) button->Click();
}

}  // namespace ak
