/*
 * Drives the scene from which a run is started: it looks up labels, buttons and previews by name,
 * and binds the buttons to its methods. Whatever waits for the server runs as a sequence beside
 * the frames, and the askingForRun_, askingForDaily_ and fetchingRun_ flags keep presses from
 * starting clashing work. START and DAILY put the server's ticket text into DataController before
 * the stage loads; START goes on without one, DAILY does not. The rank loop stores its answer in
 * fields from which OnFrame redraws the countdown. SetCharacterInfo brings card, stats, previews
 * and selectedChar into step, and the ticket requests send selectedChar.
 */
#include "frontend/ready_controller.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>

#include "app/object_names.h"
#include "app/scene_change.h"
#include "app/scene_names.h"
#include "data/data_controller.h"
#include "data/saved_settings.h"
#include "data/server_exchange.h"
#include "frontend/msg_popup_controller.h"
#include "frontend/watch_fetch.h"
#include "platform/core/number_text.h"
#include "platform/core/platform_info.h"
#include "platform/input/input_system.h"
#include "platform/net/backoff.h"
#include "platform/services/games_service.h"
#include "protocol/daily_rank.h"
#include "protocol/run_ticket.h"

namespace ak {

namespace {

constexpr const char* kClickClip = "Audio/Click";
// START waits no longer than this for the server's run ticket; without one the run is played
// all the same, with a seed of the game's own, and counts unchecked.
constexpr double kRunTicketWaitSeconds = 2;
// The rank on today's board is only shown: a slow answer is not waited on long.
constexpr double kDailyRankWaitSeconds = 5;

// Only a missing object is logged here. The result may still be null, then or when the object has
// no T, so callers test it before use.
template <class T>
Ref<T> RequiredComponent(std::string_view name) {
  // The ready screen says which of its objects a scene lacks.
  if (!Engine::Current().Find(name)) LogError("Ready: no scene object named \"" + std::string(name) + "\"");
  return Engine::Current().FindComponent<T>(name);
}

constexpr const char* kComingSoonWords = "Coming Soon...";

// The kept choice when it names one of the characters, else the first.
int KeptCharacter(int characters) {
  std::string text = Engine::Current().settings().GetOr(kChosenCharacterKey, "0");
  int chosen = 0;
  // The whole text must be a number. With three characters "2" gives 2, while "2x" stops at the x
  // and gives 0, and "3" is past the last index and gives 0 too.
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), chosen);
  if (ec != std::errc() || end != text.data() + text.size() || chosen < 0 || chosen >= characters) return 0;
  return chosen;
}

// The user row the scene shows; a record without rows is no user.
const UserData* FirstUser(const DataController& data) {
  // The pointer leads into the vector itself, so it must not be kept across a wait in which the
  // rows may be replaced. The sequences copy the uID instead.
  return data.userData.empty() ? nullptr : &data.userData.front();
}

}  // namespace

void ReadyController::OnCreate() {
  Singleton<ReadyController>::OnCreate();
  // Registered at creation, ahead of the request OnFirstFrame makes for the user's data, so the
  // handler is in place when the message comes.
  Receive("GetDataDone", [this] { GetDataDone(); });
}

void ReadyController::OnFirstFrame() {
  Ref<DataController> data = DataController::Instance();
  const UserData* user = data ? FirstUser(*data) : nullptr;
  if (user) {
    data->GetUserData(user->uID, Object());
  } else {
    LogError("Ready: no user record is held, so none can be refreshed");
  }

  audioSource = object().GetComponent<AudioSource>();
  if (audioSource) {
    audioSource->SetVolume(audioVolume);
    audioSource->SetLoop(true);
    audioSource->Play();
  }

  userIdText = RequiredComponent<ui::Label>(kUserIdText);
  gameScoreText = RequiredComponent<ui::Label>(kGameScoreText);
  if (userIdText) userIdText->SetText(user ? user->uID : "-");
  if (gameScoreText) gameScoreText->SetText(user ? std::to_string(user->uGameScore) : "-");

  startButton = RequiredComponent<ui::Button>(kStartButton);
  Bind(startButton, &ReadyController::GameStart);
  dailyButton = RequiredComponent<ui::Button>(kDailyButton);
  Bind(dailyButton, &ReadyController::DailyStart);
  dailyRankText = RequiredComponent<ui::Label>(kDailyRankText);
  dailyNoteText = RequiredComponent<ui::Label>(kDailyNoteText);
  // No answer has come yet, so this writes the placeholder "TODAY: -" until the sequence below
  // learns a rank.
  ShowDailyRank();
  if (user) StartSequence(KeepDailyRank());
  rankButton = RequiredComponent<ui::Button>(kRankButton);
  Bind(rankButton, &ReadyController::ShowRankPopup);
  backButton = RequiredComponent<ui::Button>(kBackButton);
  Bind(backButton, &ReadyController::GoBack);
  reportButton = RequiredComponent<ui::Button>(kReportButton);
  Bind(reportButton, &ReadyController::ShowMsgPopup);
  watchButton = RequiredComponent<ui::Button>(kWatchButton);
  Bind(watchButton, &ReadyController::WatchBestRun);

  if (MsgPopup) MsgPopup->SetActive(false);

  charInfo = RequiredComponent<ui::Image>(kCharacterInfo);
  charPowerText = RequiredComponent<ui::Label>(kCharPowerText);
  charHealthText = RequiredComponent<ui::Label>(kCharHealthText);

  Engine& engine = Engine::Current();
  // A button or preview the scene lacks is logged and left out, so a position in charBtns or
  // charSpines need not equal the character's index. SetCharacterInfo therefore matches them by
  // object name. The listener takes i by value, as the loop variable is gone by the time of a
  // press.
  for (int i = 0; i < CharacterNumber; ++i) {
    std::string button = CharacterButton(i);
    if (ObjectRef o = engine.Find(button)) {
      if (auto rect = o->GetComponent<ui::Rect>()) charBtns.push_back(rect);
      if (auto b = o->GetComponent<ui::Button>()) {
        Ref<ReadyController> self(this);
        b->AddClickListener([self, i] {
          if (self) self->SelectCharacter(i);
        });
      }
    } else {
      LogError("Ready: no scene object named \"" + button + "\"");
    }
    std::string spine = "Spine_Character_" + std::to_string(i);
    if (ObjectRef o = engine.Find(spine)) {
      charSpines.push_back(o);
    } else {
      LogError("Ready: no scene object named \"" + spine + "\"");
    }
  }

  // Comes last because it fills the card, labels, buttons and previews gathered above. Unlike
  // SelectCharacter it plays no click and saves nothing, as the player has chosen nothing yet.
  SetCharacterInfo(KeptCharacter(CharacterNumber));
}

void ReadyController::OnFrame() {
  Engine& engine = Engine::Current();
  if (Input::GetKey(Key::kEscape)) engine.Quit();
  // The time left runs down on the game's clock between answers; the text changes once a second.
  if (rankKnown_) ShowDailyRank();
}

void ReadyController::ShowDailyRank() {
  if (!dailyRankText) return;
  if (!rankKnown_) {
    dailyRankText->SetText("TODAY: -");
    return;
  }
  // Held at 0 when the day has ended but the next answer is not in yet, so the countdown does not
  // go negative.
  const double left = std::max(0.0, dayEndsAt_ - Engine::Current().clock().Time());
  // Rounded up, so 0:00:00 appears only once the time is over. With 3661.2 seconds left this is
  // 3662, shown as 1:01:02.
  const auto seconds = static_cast<int64_t>(std::ceil(left));
  // OnFrame calls this on each frame once a rank is known; the text is rebuilt only when the whole
  // second changes.
  if (seconds == shownSeconds_) return;
  shownSeconds_ = seconds;
  char clock[32];
  std::snprintf(clock, sizeof clock, "%lld:%02lld:%02lld", static_cast<long long>(seconds / 3600),
                static_cast<long long>(seconds / 60 % 60), static_cast<long long>(seconds % 60));
  // A rank of 0 or less means the player has no place on the board. Rank 4 among 90 players reads
  // "#4 OF 90".
  const std::string place = rank_ > 0 ? "#" + std::to_string(rank_) + " OF " + std::to_string(players_)
                                      : std::string("NOT RANKED YET");
  dailyRankText->SetText("TODAY: " + place + " - " + clock + " LEFT");
}

Sequence ReadyController::KeepDailyRank() {
  Backoff backoff;
  bool saidWhy = false;
  for (;;) {
    // Looked up anew each round, since the controller or its user may be gone after a wait; the
    // loop then ends.
    Ref<DataController> data = DataController::Instance();
    if (!data || data->userData.empty()) co_return;
    // A copy, because the record may be replaced while the request is under way.
    const std::string user = data->userData.front().uID;
    const WebResponse answer = co_await PostToServer(protocol::kDailyRankScript,
                                                     protocol::DailyRankForm(user), kDailyRankWaitSeconds);
    const auto rank = answer.ok ? protocol::ReadDailyRank(answer.text) : std::nullopt;
    // The wait after a good answer is the shorter of 60 seconds and the time left plus one. With
    // 20 seconds left it is 21, which falls just after the day's end; with 500 left it is 60.
    double wait = kDailyRankEverySeconds;
    if (rank) {
      backoff.Reset();
      saidWhy = false;
      rankKnown_ = true;
      rank_ = rank->rank;
      players_ = rank->players;
      score_ = rank->score;
      // The server sends a remaining time, not a moment. Adding it to the game clock gives a fixed
      // end that ShowDailyRank can count down to without asking again.
      dayEndsAt_ = Engine::Current().clock().Time() + static_cast<double>(rank->secondsLeft);
      // No real count is -1, so the next ShowDailyRank redraws even if the second is the same; a
      // changed rank would otherwise wait for the next tick.
      shownSeconds_ = -1;
      // A new day begins a new board: ask again as soon as it has.
      wait = std::min(wait, static_cast<double>(rank->secondsLeft) + 1);
    } else {
      // Logs the first failure of a row of failures only; a good answer clears saidWhy so that the
      // next trouble is told again. The last known rank stays on screen, as rankKnown_ is not
      // taken back.
      if (!saidWhy)
        LogInfo("Daily Rank: not known (" +
                (answer.ok ? std::string("an answer that is no rank") : answer.error) + ")");
      saidWhy = true;
      wait = backoff.NextDelay(answer);
    }
    ShowDailyRank();
    co_await WaitSeconds(wait);
  }
}

void ReadyController::SetRunButtons(bool interactable) {
  if (startButton) startButton->SetInteractable(interactable);
  if (dailyButton) dailyButton->SetInteractable(interactable);
}

void ReadyController::DailyStart() {
  if (LeavingScene() || Engine::Current().QuitRequested()) return;
  if (askingForRun_ || askingForDaily_) return;
  LogInfo("Daily Start!!");
  PlayClick();
  StartSequence(AskForDailyThenStart());
}

Sequence ReadyController::AskForDailyThenStart() {
  Ref<DataController> data = DataController::Instance();
  if (!data || data->userData.empty()) co_return;
  // An earlier run's ticket must not go along into the stage. It stays empty if this request
  // brings nothing.
  data->runTicket.clear();
  const Settings& settings = Engine::Current().settings();
  askingForDaily_ = true;
  // Only DAILY is switched off: START stays usable during the wait, and GameStart does not look at
  // askingForDaily_.
  if (dailyButton) dailyButton->SetInteractable(false);
  if (dailyNoteText) dailyNoteText->SetText("");
  LogInfo("Daily Start: asking the server for the day's run");
  const std::string user = data->userData.front().uID;
  const WebResponse answer = co_await PostAsWriter(
      protocol::kRunStartScript,
      protocol::RunStartForm(user, settings.GetOr("platform", "desktop"), data->selectedChar, true),
      ServerBaseUrl(settings), user, kRunTicketWaitSeconds);
  // Cleared before any of the exits below, so a failed request does not block the next press of
  // DAILY. The data reference is tested again after it because the wait may have outlasted the
  // controller.
  askingForDaily_ = false;
  // START was pressed meanwhile: its run goes first.
  if (!data || askingForRun_ || LeavingScene()) co_return;
  const auto ticket = answer.ok ? protocol::DecodeRunTicket(answer.text) : std::nullopt;
  // A ticket that decodes but carries day 0 is not one for the daily run and is treated like no
  // ticket.
  if (ticket && ticket->day != 0) {
    // The answer's text is kept as it came; decoding it here only tests it.
    data->runTicket = answer.text;
    LogInfo("Daily Start: the server dealt the day's run");
    LeaveSceneFor(kStageScene);
    co_return;
  }
  // The day's seed comes only from the server: without it there is no daily run, and START
  // stays there to play one of the player's own.
  if (dailyButton) dailyButton->SetInteractable(true);
  // A timeout is told apart from other failures, and an answer that arrived but did not fit is
  // tested first, as it has no error to quote.
  const std::string why = answer.ok         ? std::string("an answer that is no daily ticket")
                          : answer.timedOut ? std::string("no answer in time")
                                            : answer.error;
  LogInfo("Daily Start: no daily run without the server (" + why + ")");
  if (dailyNoteText) dailyNoteText->SetText(kDailyNeedsServerWords);
}

// One listener shape for the buttons bound to a plain method. The controller is tested at each
// press, so a press after it is gone does nothing; Get() is needed because ->* works on the raw
// pointer.
void ReadyController::Bind(const Ref<ui::Button>& button, void (ReadyController::*action)()) {
  if (!button) return;
  Ref<ReadyController> self(this);
  button->AddClickListener([self, action] {
    if (self) (self.Get()->*action)();
  });
}

void ReadyController::PlayClick() {
  if (audioSource) audioSource->PlayOneShot(kClickClip, audioVolume);
}

void ReadyController::GameStart() {
  // One press starts one stage: the presses that follow during the load do nothing.
  if (LeavingScene() || Engine::Current().QuitRequested()) return;
  // A run to watch on its way takes the screen next: no stage of the player's meanwhile.
  if (askingForRun_ || fetchingRun_) return;
  LogInfo("Game Start!!");
  PlayClick();
  StartSequence(AskForRunThenStart());
}

Sequence ReadyController::AskForRunThenStart() {
  Ref<DataController> data = DataController::Instance();
  // Cleared before anything else, so a run that gets no ticket reaches the stage with none rather
  // than with an older one.
  if (data) data->runTicket.clear();
  const Settings& settings = Engine::Current().settings();
  // A seed given on the command line is the run's own: nothing the server deals would hold.
  if (data && !data->userData.empty() && !settings.Get("seed")) {
    askingForRun_ = true;
    // Both buttons go off here, DAILY included, so no daily request can begin while this one
    // waits. If a daily request is already out, it sees askingForRun_ or the scene change when it
    // returns and gives way.
    SetRunButtons(false);
    LogInfo("Run Start: asking the server for the run");
    const std::string user = data->userData.front().uID;
    const WebResponse answer = co_await PostAsWriter(
        protocol::kRunStartScript,
        protocol::RunStartForm(user, settings.GetOr("platform", "desktop"), data->selectedChar),
        ServerBaseUrl(settings), user, kRunTicketWaitSeconds);
    askingForRun_ = false;
    if (!data) co_return;
    if (answer.ok && protocol::DecodeRunTicket(answer.text)) {
      data->runTicket = answer.text;
      LogInfo("Run Start: the server dealt the run");
    } else {
      LogInfo("Run Start: no run from the server (" +
              (answer.ok ? std::string("an answer that is no ticket") : answer.error) +
              "): the run is played on its own and counts unchecked");
    }
  }
  // Reached with a ticket, after a failed request and when none was made; an empty runTicket is
  // how the last two differ for whoever reads it.
  LeaveSceneFor(kStageScene);
}

void ReadyController::WatchBestRun() {
  if (LeavingScene() || Engine::Current().QuitRequested() || askingForRun_ || fetchingRun_) return;
  PlayClick();
  // Holds back START and further presses of WATCH until the callback below clears it. The callback
  // also gives the button back, so the player can try again after reading why nothing opened.
  fetchingRun_ = true;
  if (watchButton) watchButton->SetInteractable(false);
  Ref<ReadyController> self(this);
  // One fetch at a time, each within its time limit: a dead server costs the viewer a message.
  StartSequence(FetchAndWatch(BestRunUrl(Engine::Current().settings()), ReplayWatcher::After::kReadyScene,
                              [self](const std::string& words) {
                                if (!self) return;
                                self->fetchingRun_ = false;
                                if (self->watchButton) self->watchButton->SetInteractable(true);
                                self->ShowMessage(WrapWords(kWatchProblemWords + words, 34));
                              }));
}

void ReadyController::ShowRankPopup() {
  PlayClick();
  GamesService* games = GamesServiceOf(Engine::Current());
  // Without a games service, or when it reports that it could not show the board, control falls
  // through to the message.
  if (games && games->ShowLeaderboard(Engine::Current().settings().GetOr("leaderboard_id", ""))) return;
  // The player learns why nothing opened, not only the log.
  ShowMessage(kNoBrowserWords);
}

// The popup is made active first and given its words after. Its own first frame keeps them,
// because it fills in default words only when the label is empty. Without a popup in the scene the
// message is dropped.
void ReadyController::ShowMessage(const std::string& words) {
  if (!MsgPopup) return;
  MsgPopup->SetActive(true);
  if (auto popup = MsgPopup->GetComponent<MsgPopupController>()) popup->SetMsgText(words);
}

// There is no earlier scene to return to from here: this quits the game.
void ReadyController::GoBack() {
  if (LeavingScene() || Engine::Current().QuitRequested()) return;
  PlayClick();
  Engine::Current().Quit();
}

void ReadyController::ShowMsgPopup() {
  ShowMessage(kComingSoonWords);
}

// The choice takes effect on screen first and is then stored under the key KeptCharacter reads at
// the next start. A failed save is only logged, so the choice still holds for this session.
void ReadyController::SelectCharacter(int charIndex) {
  LogInfo("Selected Character: " + std::to_string(charIndex));
  PlayClick();
  SetCharacterInfo(charIndex);
  Settings& settings = Engine::Current().settings();
  settings.Set(kChosenCharacterKey, std::to_string(charIndex));
  if (auto r = SaveKeptSettings(settings); !r) LogError("Settings: " + r.error().message);
}

void ReadyController::SetCharacterInfo(int charIndex) {
  Engine& engine = Engine::Current();
  if (startButton) startButton->object().SetActive(true);
  const std::string index = std::to_string(charIndex);
  // The index follows a fixed 0, so character 2 uses Info_Character_02.
  if (charInfo) charInfo->SetSprite("Objects/Ready/Info_Character_0" + index);

  Ref<DataController> data = DataController::Instance();
  // The table comes from a file and may hold fewer rows than the scene has characters. The card
  // then shows dashes instead of numbers.
  if (data && charIndex >= 0 && static_cast<size_t>(charIndex) < data->charData.size()) {
    const CharacterData& row = data->charData[static_cast<size_t>(charIndex)];
    if (charPowerText) charPowerText->SetText(NumberText(row.cPower));
    if (charHealthText) charHealthText->SetText(NumberText(row.cHealth));
  } else {
    LogError("Ready: the character table has no row " + index);
    if (charPowerText) charPowerText->SetText("-");
    if (charHealthText) charHealthText->SetText("-");
  }

  const std::string chosenSpine = "Spine_Character_" + index;
  for (const ObjectRef& spine : charSpines) {
    if (!spine) continue;
    LogInfo("Name: " + spine->Name());
    spine->SetActive(spine->Name() == chosenSpine);
  }

  const std::string chosenButton = CharacterButton(charIndex);
  for (const Ref<ui::Rect>& rect : charBtns) {
    if (!rect) continue;
    // The select group's x is the common base, so a shift does not add up over several choices.
    // With the group at 200, the chosen button stands at 250 and the others go back to 200; y and
    // z stay as they are.
    ObjectRef group = engine.Find(kSelectGroup);
    Ref<ui::Rect> groupRect = group ? group->GetComponent<ui::Rect>() : Ref<ui::Rect>();
    float x = groupRect ? groupRect->WorldPosition().x
              : group   ? group->Position().x
                        : rect->WorldPosition().x;
    Vec3 at = rect->WorldPosition();
    rect->SetWorldPosition({rect->object().Name() == chosenButton ? x + kChosenShift : x, at.y, at.z});
  }

  if (data) data->selectedChar = charIndex;
}

void ReadyController::GetDataDone() {
  Ref<DataController> data = DataController::Instance();
  const UserData* user = data ? FirstUser(*data) : nullptr;
  // Only the score is refreshed, the id having been set on the first frame. The label is tested
  // because the message may come before the label was looked up.
  if (user && gameScoreText) gameScoreText->SetText(std::to_string(user->uGameScore));
}

}  // namespace ak
