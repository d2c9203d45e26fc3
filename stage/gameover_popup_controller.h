#pragma once
// The game-over popup: the age, wave and score reached.
#include "app/singleton.h"
#include "platform/ui/button.h"
#include "platform/ui/image.h"
#include "platform/ui/label.h"

namespace ak {

class GameoverPopupController : public Singleton<GameoverPopupController> {
 public:
  Ref<ui::Image> ageImg;
  Ref<ui::Label> waveText;
  Ref<ui::Label> scoreText;
  Ref<ui::Button> exitBtn;

  void SetResult(int wave, int score);

 protected:
  void OnFirstFrame() override;
};

}  // namespace ak
