#pragma once
// The title scene: loads the tables, plays the title music, shows the version, sets the
// games service up for the run, and on the login button signs the player in, asks the game
// server whether the account may play and, once the user's record has arrived, leaves for
// the ready scene.
#include <deque>
#include <optional>
#include <string>

#include "app/singleton.h"
#include "frontend/login_status.h"
#include "platform/audio/audio_source.h"
#include "platform/net/backoff.h"
#include "platform/ui/button.h"
#include "platform/ui/label.h"

namespace ak {

class TitleController : public Singleton<TitleController> {
 public:
  Ref<AudioSource> audioSource;
  float audioVolume = 0.5f;
  Ref<ui::Button> loginButton;
  Ref<ui::Label> versionText;
  // Says in words what the last press led to: connecting, why it failed, how long the
  // next attempt must wait.
  Ref<ui::Label> statusText;

  void LoginStart();
  Sequence LoginCheck(std::string userId);
  void GetDataDone();

  // True from a press until its attempt has ended; presses in between start nothing.
  bool AttemptRunning() const { return attempting_; }
  // Wall-clock seconds until a press may start another attempt; 0 when it may now.
  double SecondsToWait() const;

 protected:
  void OnCreate() override;
  void OnFirstFrame() override;
  void OnFrame() override;

 private:
  // The attempt ended without the record: says why and holds the next one back.
  void FailAttempt(LoginOutcome outcome, const WebResponse& answer = {});
  // The button and the status line as the attempt and the wait stand now.
  void ShowState();
  // Each line stands at least kStatusSeconds before the next replaces it, so a player can
  // read it; a trouble line's own updates (the countdown, the answer to a press) come at once.
  void ShowStatus(const std::string& text, bool trouble);
  void ApplyStatus(const std::string& text, bool trouble);
  // The next waiting line once the shown one has stood long enough, and the ready scene once
  // the last has.
  void PumpStatus();
  // A press on the held-back button is answered with the time left.
  void AnswerPressesDuringWait();
  void NotePressDuringWait();

  bool attempting_ = false;
  bool leaving_ = false;
  Backoff backoff_;
  std::optional<LoginOutcome> lastOutcome_;
  double retryAt_ = 0;  // on the wall clock
  bool pressedDuringWait_ = false;
  bool sceneChanged_ = false;
  struct Status {
    std::string text;
    bool trouble = false;
  };
  Status shown_;
  double shownAt_ = 0;
  std::deque<Status> waiting_;
};

// How long each status line stands at least.
inline constexpr double kStatusSeconds = 0.6;

// "Ver " + version + " Beta".
std::string VersionLabel(const std::string& version);
// The application's version, from the build.
const char* ApplicationVersion();

}  // namespace ak
