#include "frontend/title_controller.h"

#include <algorithm>

#include "app/object_names.h"
#include "app/scene_names.h"
#include "app/system_controller.h"
#include "data/data_controller.h"
#include "data/pending_replays.h"
#include "data/pending_scores.h"
#include "data/server_exchange.h"
#include "platform/core/platform_info.h"
#include "platform/input/input_system.h"
#include "platform/net/account_keys.h"
#include "platform/services/games_service.h"
#include "platform/ui/ui_system.h"

#ifndef AK_APP_VERSION
#define AK_APP_VERSION "0"
#endif

namespace ak {

namespace {

constexpr const char* kClickClip = "Audio/Click";
constexpr const char* kTestUser = "UTest";
// Light on the dusk backdrop: news in cream, trouble in a warm red that still reads.
const Color kNewsColor = Color::Rgba8(250, 240, 215);
const Color kTroubleColor = Color::Rgba8(255, 170, 140);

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
  if (auto checked = data->CheckTables(); !checked) {
    LogError("The game data is broken, no stage can start: " + checked.error().message);
  }

  audioSource = object().GetComponent<AudioSource>();
  if (audioSource) {
    audioSource->SetVolume(audioVolume);
    audioSource->SetLoop(true);
    audioSource->Play();
  }

  loginButton = Engine::Current().FindComponent<ui::Button>(kLoginButton);
  if (loginButton) {
    Ref<TitleController> self(this);
    loginButton->AddClickListener([self] {
      if (self) self->LoginStart();
    });
  }
  versionText = Engine::Current().FindComponent<ui::Label>(kVersionText);
  if (versionText) versionText->SetText(VersionLabel(ApplicationVersion()));
  statusText = Engine::Current().FindComponent<ui::Label>(kStatusText);
  ApplyStatus("", false);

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
  AnswerPressesDuringWait();
  ShowState();
  PumpStatus();
  // Waiting out a back-off with every line shown: nothing happens until the next attempt
  // may start, and a headless run need not spin through frames until then.
  if (!attempting_ && !leaving_ && waiting_.empty() && SecondsToWait() > 0) engine.NothingToDoUntil(retryAt_);
}

double TitleController::SecondsToWait() const {
  return std::max(0.0, retryAt_ - Engine::Current().clock().WallTime());
}

void TitleController::LoginStart() {
  // One attempt at a time: a second press while signing in or checking would start a
  // parallel attempt and, when both succeed, two passages to the ready scene.
  if (attempting_ || leaving_) return;
  if (SecondsToWait() > 0) {
    NotePressDuringWait();
    return;
  }
  attempting_ = true;
  lastOutcome_.reset();
  LogInfo("Login Start!!");
  if (audioSource) audioSource->PlayOneShot(kClickClip, audioVolume);
  if (IsAndroid()) {
    GamesService* games = GamesServiceOf(Engine::Current());
    if (!games) {
      LogInfo("Login Failed!!");
      FailAttempt(LoginOutcome::kSignInFailed);
      return;
    }
    ShowStatus("Signing in\u2026", false);
    ShowState();
    Ref<TitleController> self(this);
    games->SignIn([self, games](bool signedIn) {
      if (!self) return;
      if (signedIn) {
        self->StartSequence(self->LoginCheck(games->UserName()));
      } else {
        LogInfo("Login Failed!!");
        self->FailAttempt(LoginOutcome::kSignInFailed);
      }
    });
    return;
  }
  LogInfo("Editor Login");
  StartSequence(LoginCheck(kTestUser));
}

// Started on this controller, so it ends with it: `this` holds after every wait.
Sequence TitleController::LoginCheck(std::string userId) {
  ShowStatus(kConnectingWords, false);
  ShowState();
  WebResponse answer = co_await PostToServer(protocol::kLoginScript, protocol::LoginForm(userId));
  if (!answer.ok) {
    LogError(answer.error);
    FailAttempt(OutcomeOf(answer), answer);
    co_return;
  }
  LogInfo(answer.text);
  if (!protocol::IsYes(answer.text)) {
    LogInfo("Login Failed...");
    FailAttempt(LoginOutcome::kRefused, answer);
    co_return;
  }
  // The first login of an id brings its account key, which every write needs from now on. Kept
  // without a line in the log: the login's lines stay as they were.
  if (std::string key = answer.Header(protocol::kAccountKeyHeader); !key.empty()) {
    const Settings& settings = Engine::Current().settings();
    if (auto kept = account_keys::Keep(account_keys::File(settings), ServerBaseUrl(settings), userId, key);
        !kept)
      LogError("Account key not kept: " + kept.error().message);
  }
  ShowStatus(kFetchingWords, false);
  Ref<DataController> data = DataController::Instance();
  if (!data) {  // the singleton's lookup has said why
    FailAttempt(LoginOutcome::kUnreadable);
    co_return;
  }
  SequenceHandle fetch = data->GetUserData(userId, Object());
  // The attempt lasts until the record arrives (GetDataDone) or its request gives up.
  while (Engine::Current().IsRunning(fetch)) co_await NextFrame();
  if (leaving_) co_return;
  DataController::UserDataOutcome fetched = data ? data->lastUserData : DataController::UserDataOutcome{};
  FailAttempt(fetched.answer.ok ? LoginOutcome::kUnreadable : OutcomeOf(fetched.answer), fetched.answer);
}

void TitleController::GetDataDone() {
  if (leaving_) return;
  leaving_ = true;
  backoff_.Reset();
  ShowStatus(kSignedInWords, false);
  ShowState();
  // Runs that an earlier session could not send go now that the player is known again.
  if (Ref<DataController> data = DataController::Instance()) {
    data->StartSequence(PendingScores::SendAll());
    data->StartSequence(PendingReplays::SendAll());
  }
  // The ready scene comes once "Signed in." has been seen.
  PumpStatus();
}

void TitleController::PumpStatus() {
  const double now = Engine::Current().clock().Time();
  // A hair under the mark, so frames of 1/60 s meet it on the 36th as they add up.
  auto stood = [&] { return now - shownAt_ >= kStatusSeconds - 1e-6; };
  if (!waiting_.empty() && stood()) {
    Status next = std::move(waiting_.front());
    waiting_.pop_front();
    ApplyStatus(next.text, next.trouble);
  }
  if (!leaving_ || sceneChanged_ || !waiting_.empty() || !stood()) return;
  sceneChanged_ = true;
  Ref<SystemController> system = SystemController::Instance();
  system->targetScene = kReadyScene;
  system->SceneChange(kLoadingScene);
}

void TitleController::FailAttempt(LoginOutcome outcome, const WebResponse& answer) {
  attempting_ = false;
  lastOutcome_ = outcome;
  pressedDuringWait_ = false;
  // Every failure holds the next attempt back, a refusal too: pressing on at once would only
  // ask the same question again, and a busy server's Retry-After is a floor.
  double delay = backoff_.NextDelay(answer);
  // Counted from when the player can read the outcome, behind the lines still to stand.
  const double now = Engine::Current().clock().Time();
  double shows = now;
  if (!waiting_.empty() || now - shownAt_ < kStatusSeconds - 1e-6) {
    shows = shownAt_ + kStatusSeconds * static_cast<double>(waiting_.size() + 1);
  }
  // The wait is the server's, on the wall clock, however fast game time runs.
  retryAt_ = Engine::Current().clock().WallTime() + (std::max(now, shows) - now) + delay;
  LogInfo("Login: next attempt in " + std::to_string(SecondsLeft(delay)) + " s");
  ShowState();
}

void TitleController::NotePressDuringWait() {
  pressedDuringWait_ = true;
  LogInfo("Login: wait " + std::to_string(SecondsLeft(SecondsToWait())) + " s more");
  ShowState();
}

void TitleController::AnswerPressesDuringWait() {
  if (attempting_ || leaving_ || !loginButton || SecondsToWait() <= 0) return;
  Engine& engine = Engine::Current();
  auto* input = engine.GetSystem<InputSystem>();
  auto* ui = engine.GetSystem<ui::UiSystem>();
  if (!input || !ui) return;
  // The held-back button takes no click, so the press is read where the player made it.
  for (const PointerEvent& e : input->PointerEvents()) {
    if (e.kind == PointerEvent::Kind::kDown && ui->HitTest(e.position) == loginButton->object().Ref()) {
      NotePressDuringWait();
    }
  }
}

void TitleController::ShowState() {
  const double wait = SecondsToWait();
  if (loginButton) loginButton->SetInteractable(!attempting_ && !leaving_ && wait <= 0);
  // While an attempt runs or the scene leaves, that step's own line stands.
  if (attempting_ || leaving_ || !lastOutcome_) return;
  ShowStatus(
      OutcomeWords(*lastOutcome_) + "\n" + (wait > 0 ? WaitWords(wait, pressedDuringWait_) : kTryAgainWords),
      true);
}

void TitleController::ShowStatus(const std::string& text, bool trouble) {
  const Status& last = waiting_.empty() ? shown_ : waiting_.back();
  if (last.text == text && last.trouble == trouble) return;
  if (trouble && last.trouble) {
    // The same outcome, its second line updated: no new line to read.
    if (waiting_.empty()) {
      ApplyStatus(text, trouble);
    } else {
      waiting_.back() = Status{text, trouble};
    }
    return;
  }
  const bool stood = Engine::Current().clock().Time() - shownAt_ >= kStatusSeconds - 1e-6;
  if (waiting_.empty() && (stood || shown_.text.empty())) {
    ApplyStatus(text, trouble);
  } else {
    waiting_.push_back(Status{text, trouble});
  }
}

void TitleController::ApplyStatus(const std::string& text, bool trouble) {
  // An update of the same outcome keeps the time its first line came.
  if (!(trouble && shown_.trouble)) shownAt_ = Engine::Current().clock().Time();
  shown_ = Status{text, trouble};
  if (!statusText) return;
  statusText->object().SetActive(!text.empty());
  statusText->SetText(text);
  statusText->SetColor(trouble ? kTroubleColor : kNewsColor);
}

}  // namespace ak
