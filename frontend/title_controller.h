#pragma once
// The title scene: loads the tables, plays the title music, shows the version, sets the
// games service up for the run, and on the login button signs the player in, asks the game
// server whether the account may play and, once the user's record has arrived, leaves for
// the ready scene.
#include <string>

#include "app/singleton.h"
#include "platform/audio/audio_source.h"
#include "platform/ui/button.h"
#include "platform/ui/label.h"

namespace ak {

class TitleController : public Singleton<TitleController> {
 public:
  Ref<AudioSource> audioSource;
  float audioVolume = 0.5f;
  Ref<ui::Button> loginButton;
  Ref<ui::Label> versionText;
  // Says, in words, why a press led nowhere when the server could not be reached.
  Ref<ui::Label> statusText;

  void LoginStart();
  Sequence LoginCheck(std::string userId);
  void GetDataDone();

  // True from a press until its attempt has ended; presses in between start nothing.
  bool AttemptRunning() const { return attempting_; }

 protected:
  void OnCreate() override;
  void OnFirstFrame() override;
  void OnFrame() override;

 private:
  static Sequence Check(Ref<TitleController> self, std::string userId);
  void EndAttempt() { attempting_ = false; }
  void ShowStatus(const std::string& text);

  bool attempting_ = false;
  bool leaving_ = false;
};

// "Ver " + version + " Beta".
std::string VersionLabel(const std::string& version);
// The application's version, from the build.
const char* ApplicationVersion();

}  // namespace ak
