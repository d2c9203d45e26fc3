#pragma once
// The ready scene: the signed-in user's id and stored score, the choice of character with
// its card, stats and preview, the leaderboard, a message popup for what is not built yet,
// and the start of the stage.
#include <string>
#include <vector>

#include "app/singleton.h"
#include "platform/audio/audio_source.h"
#include "platform/core/sequence.h"
#include "platform/ui/button.h"
#include "platform/ui/image.h"
#include "platform/ui/label.h"
#include "platform/ui/rect.h"

namespace ak {

class ReadyController : public Singleton<ReadyController> {
 public:
  // Set in the scene.
  int32_t CharacterNumber = 3;
  ObjectRef MsgPopup;
  float audioVolume = 0.5f;

  Ref<AudioSource> audioSource;
  Ref<ui::Label> userIdText;
  Ref<ui::Label> gameScoreText;
  Ref<ui::Button> startButton;
  Ref<ui::Button> dailyButton;
  Ref<ui::Label> dailyRankText;
  Ref<ui::Label> dailyNoteText;
  Ref<ui::Button> rankButton;
  Ref<ui::Button> backButton;
  Ref<ui::Button> reportButton;
  Ref<ui::Button> watchButton;
  Ref<ui::Image> charInfo;
  Ref<ui::Label> charPowerText;
  Ref<ui::Label> charHealthText;
  std::vector<Ref<ui::Rect>> charBtns;
  std::vector<ObjectRef> charSpines;

  void GameStart();
  // DAILY: asks the server for a ticket of the day's run, then loads the stage on its seed.
  void DailyStart();
  void ShowRankPopup();
  // WATCH: the best checked run, fetched from the server and played.
  void WatchBestRun();
  void GoBack();
  void ShowMsgPopup();
  void SelectCharacter(int charIndex);
  void SetCharacterInfo(int charIndex);
  void GetDataDone();

  // What the message popup says when RANK could not open the leaderboard page.
  static constexpr const char* kNoBrowserWords =
      "The leaderboard page could not\nbe opened: no browser is set\n(setting browser) or it would\nnot "
      "start.";

  // What DAILY says without the server; the log line after it says why.
  static constexpr const char* kDailyNeedsServerWords = "The daily run needs\nthe server.";
  // How often the rank on today's board is asked for again while the scene is open.
  static constexpr double kDailyRankEverySeconds = 60;
  // The message popup's first line when no run could be watched; the reason follows.
  static constexpr const char* kWatchProblemWords = "Nothing to watch.\n";

  // How far right the chosen character's button stands from the others.
  static constexpr float kChosenShift = 50;

 protected:
  void OnCreate() override;
  void OnFirstFrame() override;
  void OnFrame() override;

 private:
  void PlayClick();
  void ShowMessage(const std::string& words);
  // Asks the server for the run's ticket (briefly), then loads the stage either way.
  Sequence AskForRunThenStart();
  // Asks for the day's run's ticket (briefly); loads the stage only with one.
  Sequence AskForDailyThenStart();
  bool askingForRun_ = false;
  bool askingForDaily_ = false;  // START may still be pressed meanwhile, and goes first
  // Keeps the rank on today's board fresh: one request at a time, again after a while, and
  // after waits that grow while the server does not answer.
  Sequence KeepDailyRank();
  void ShowDailyRank();
  void SetRunButtons(bool interactable);
  bool rankKnown_ = false;
  int64_t rank_ = 0, players_ = 0, score_ = 0;
  double dayEndsAt_ = 0;  // game time at which today's run is over, from the server's answer
  int64_t shownSeconds_ = -1;
  bool fetchingRun_ = false;
  void Bind(const Ref<ui::Button>& button, void (ReadyController::*action)());
};

}  // namespace ak
