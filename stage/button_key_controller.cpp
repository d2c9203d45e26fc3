#include "stage/button_key_controller.h"

#include "platform/input/input_system.h"
#include "platform/ui/button.h"

namespace ak {

void ButtonKeyController::OnFrame() {
  if (!Input::GetKeyDown(key)) return;
  // Click answers only when the button is usable: a skill still recharging stays so.
  if (Ref<ui::Button> button = object().GetComponent<ui::Button>()) button->Click();
}

}  // namespace ak
