#include "frontend/title_controller.h"

#include "app/scene_names.h"
#include "app/system_controller.h"
#include "data/data_controller.h"
#include "data/pending_scores.h"
#include "data/server_exchange.h"
#include "platform/core/platform_info.h"
#include "platform/input/input_system.h"
#include "platform/services/games_service.h"

#ifndef AK_APP_VERSION
#define AK_APP_VERSION "0"
#endif

namespace ak {

namespace {

constexpr const char* kClickClip = "Audio/Click";
constexpr const char* kTestUser = "UTest";

template <class T>
Ref<T> ComponentOf(std::string_view name) {
  ObjectRef o = Engine::Current().Find(name);
  return o ? o->GetComponent<T>() : Ref<T>();
}

}  // namespace

std::string VersionLabel(const std::string& version) {
  return "Ver " + version + " Beta";
}

const char* ApplicationVersion() {
  return AK_APP_VERSION;
}

void TitleController::OnCreate() {
  Singleton<TitleController>::OnCreate();
  Receive("GetDataDone", [this] { GetDataDone(); });
}

void TitleController::OnFirstFrame() {
  Ref<DataController> data = DataController::Instance();
  data->GetStageData();
  data->GetEnemyData();
  data->GetCharData();
  data->GetWeaponData();
  if (auto problem = data->TablesProblem()) {
    LogError("The game data is broken, no stage can start: " + *problem);
  }

  audioSource = object().GetComponent<AudioSource>();
  if (audioSource) {
    audioSource->SetVolume(audioVolume);
    audioSource->SetLoop(true);
    audioSource->Play();
  }

  loginButton = ComponentOf<ui::Button>("LoginButton");
  if (loginButton) {
    Ref<TitleController> self(this);
    loginButton->AddClickListener([self] {
      if (self) self->LoginStart();
    });
  }
  versionText = ComponentOf<ui::Label>("VersionText");
  if (versionText) versionText->SetText(VersionLabel(ApplicationVersion()));
  statusText = ComponentOf<ui::Label>("StatusText");

  if (GamesService* games = GamesServiceOf(Engine::Current())) {
    games->SetUpDefault();
    games->SetDebugLog(true);
    games->Activate();
  } else {
    LogError("Title: no games service is installed; sign-in will fail");
  }
}

void TitleController::OnFrame() {
  Engine& engine = Engine::Current();
  if (Input::GetKey(Key::kEscape) && !engine.QuitRequested()) {
    LogInfo("Game Finished");
    engine.Quit();
  }
}

void TitleController::LoginStart() {
  // One attempt at a time: a second press while signing in or checking would start a
  // parallel attempt and, when both succeed, two passages to the ready scene.
  if (attempting_ || leaving_) return;
  attempting_ = true;
  ShowStatus("");
  LogInfo("Login Start!!");
  if (audioSource) audioSource->PlayOneShot(kClickClip, audioVolume);
  if (IsAndroid()) {
    GamesService* games = GamesServiceOf(Engine::Current());
    if (!games) {
      LogInfo("Login Failed!!");
      EndAttempt();
      return;
    }
    Ref<TitleController> self(this);
    games->SignIn([self, games](bool signedIn) {
      if (!self) return;
      if (signedIn) {
        self->StartSequence(self->LoginCheck(games->UserName()));
      } else {
        LogInfo("Login Failed!!");
        self->EndAttempt();
      }
    });
    return;
  }
  LogInfo("Editor Login");
  StartSequence(LoginCheck(kTestUser));
}

Sequence TitleController::LoginCheck(std::string userId) {
  return Check(Ref<TitleController>(this), std::move(userId));
}

Sequence TitleController::Check(Ref<TitleController> self, std::string userId) {
  WebForm form;
  form.Add("GameCode", kGameCode).Add("UserId", userId);
  WebResponse answer = co_await PostToServer(kLoginScript, form);
  if (!self) co_return;
  if (!answer.ok) {
    LogError(answer.error);
    self->ShowStatus("The game server cannot be reached. Press LOGIN to try again.");
    self->EndAttempt();
    co_return;
  }
  LogInfo(answer.text);
  if (!IsServerYes(answer.text)) {
    LogInfo("Login Failed...");
    self->EndAttempt();
    co_return;
  }
  SequenceHandle fetch = DataController::Instance()->GetUserData(userId, self->Object());
  // The attempt lasts until the record arrives (GetDataDone) or its request gives up.
  while (Engine::Current().IsRunning(fetch)) co_await NextFrame();
  if (!self) co_return;
  if (!self->leaving_) {
    self->ShowStatus("The player record could not be fetched. Press LOGIN to try again.");
    self->EndAttempt();
  }
}

void TitleController::GetDataDone() {
  if (leaving_) return;
  leaving_ = true;
  // Runs that an earlier session could not send go now that the player is known again.
  if (Ref<DataController> data = DataController::Instance()) data->StartSequence(PendingScores::SendAll());
  Ref<SystemController> system = SystemController::Instance();
  system->targetScene = kReadyScene;
  system->SceneChange(kLoadingScene);
}

void TitleController::ShowStatus(const std::string& text) {
  if (statusText) statusText->SetText(text);
}

}  // namespace ak
