#pragma once
// The game-over popup: the age, wave and score reached, reported to the games service's
// leaderboard (on Android) and uploaded to the game server; only the server's yes opens
// the way back to the ready scene.
#include <optional>
#include <utility>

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
  // Says why the exit opened without the server's yes.
  Ref<ui::Label> noteText;
  // The wave (as shown) and score SetResult showed, for whoever records the run.
  std::optional<std::pair<int, int>> shownResult;

  void SetResult(int wave, int score);
  void LeaderBoardUpdate(int score);
  Sequence GameScoreUpdate(int score);
  void OnExit();

 protected:
  void OnFirstFrame() override;

 private:
  void ShowNote(const std::string& text);
  // That this device keeps no run, once, when a write of the kept runs has failed.
  void ShowDeviceTroubleOnce();
  void LeaderBoardFailed(int score);
};

}  // namespace ak
