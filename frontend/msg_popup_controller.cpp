#include "frontend/msg_popup_controller.h"

#include "platform/core/object.h"

namespace ak {

void MsgPopupController::OnFirstFrame() {
  okBtn = object().GetComponentInChildren<ui::Button>();
  msgText = object().GetComponentInChildren<ui::Label>();
  if (okBtn) {
    Ref<MsgPopupController> self(this);
    okBtn->AddClickListener([self] {
      if (self) self->OnBtnClick();
    });
  }
  // What the scene set before the popup first showed stays.
  if (msgText && msgText->Text().empty()) SetMsgText("Coming Soon...");
}

void MsgPopupController::SetMsgPopupEnable(bool check) {
  object().SetActive(check);
}

void MsgPopupController::SetMsgText(const std::string& msg) {
  // The scene may set the words before the popup's first frame.
  if (!msgText) msgText = object().GetComponentInChildren<ui::Label>();
  if (msgText) msgText->SetText(msg);
}

void MsgPopupController::OnBtnClick() {
  SetMsgPopupEnable(false);
}

}  // namespace ak
