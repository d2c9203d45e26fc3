#pragma once
// A small message popup: one text and an OK button that hides it.
#include <string>

#include "platform/core/component.h"
#include "platform/ui/button.h"
#include "platform/ui/label.h"

namespace ak {

class MsgPopupController : public Component {
 public:
  Ref<ui::Button> okBtn;
  Ref<ui::Label> msgText;

  void SetMsgPopupEnable(bool check);
  void SetMsgText(const std::string& msg);
  void OnBtnClick();

 protected:
  void OnFirstFrame() override;
};

}  // namespace ak
