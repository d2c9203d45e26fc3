/*
 * Plays the game through its interface alone. After each rendered frame OnRender picks a routine
 * by the active scene, and that routine looks objects and buttons up by name and sends key, axis
 * or pointer events to the sink given at construction. Button presses go through PressWhenReady,
 * which spreads one press over several frames and so has to be asked again each frame. Steering
 * and the attack are kept as held state, and events go out only when that state changes.
 */
#include "autoplay/auto_player.h"

#include <cmath>
#include <utility>
#include <vector>

#include "app/object_names.h"
#include "app/scene_names.h"
#include "platform/core/log.h"
#include "platform/core/platform_info.h"
#include "platform/ui/button.h"
#include "platform/ui/rect.h"
#include "platform/ui/slider.h"

namespace ak::autoplay {

namespace {

using Kind = ScriptedInput::Kind;

// A person's moment to read a screen before pressing on it.
constexpr double kReaction = 0.4;
// And between two presses, so one press is never taken for two.
constexpr double kBetweenPresses = 0.3;
// A held throw is pressed afresh now and then, as a person's thumb does.
constexpr double kAttackRepress = 2.0;
constexpr float kLowHealth = 0.5f;
// Taking runsStarted_ modulo this gives 0, 1, 2, 0 and so on, so a button must exist for each of
// these indices: the ready scene waits until the chosen one can be pressed.
constexpr int kCharacters = 3;
// Fingers on the phone: the pad, the attack button and quick taps each have their own.
constexpr int kPadFinger = 1;
constexpr int kAttackFinger = 2;
constexpr int kTapFinger = 3;
// How far towards its rim the thumb pushes the pad at full deflection.
constexpr float kPadReach = 0.45f;

// Empty both when the object is missing and when it has no Rect. It does not check that the object
// is active; Usable does that.
std::optional<Vec2> CentreOnScreen(const Engine& engine, std::string_view name) {
  ObjectRef o = engine.Find(name);
  if (!o) return std::nullopt;
  Ref<ui::Rect> rect = o->GetComponent<ui::Rect>();
  return rect ? ui::RectCentreOnScreen(*rect) : std::nullopt;
}

ScriptedInput Pointer(Kind kind, Vec2 at, int finger) {
  ScriptedInput e;
  e.kind = kind;
  e.position = at;
  e.pointer = finger;
  return e;
}

ScriptedInput KeyEvent(Kind kind, Key key) {
  ScriptedInput e;
  e.kind = kind;
  e.key = key;
  return e;
}

ScriptedInput AxisEvent(const char* axis, float value) {
  ScriptedInput e;
  e.kind = Kind::kAxis;
  e.name = axis;
  e.value = value;
  return e;
}

}  // namespace

// The sink holds `input` by reference, so the input system must outlive the player.
AutoPlayer::AutoPlayer(Engine& engine, InputSystem& input, Options options)
    : AutoPlayer(
          engine, [&input](const ScriptedInput& e) { input.Push(e); }, options) {}

AutoPlayer::AutoPlayer(Engine& engine, InputSink sink, Options options)
    : engine_(engine), input_(std::move(sink)), options_(options) {}

void AutoPlayer::OnRender() {
  // Lets go of the tap made in the previous call, at the place noted then, because the press may
  // already have hidden the button or changed the scene.
  if (pendingTapUp_) {
    input_(Pointer(Kind::kPointerUp, *pendingTapUp_, Phone() ? kTapFinger : 0));
    pendingTapUp_.reset();
  }
  const std::string& scene = engine_.scenes().ActiveName();
  // Forgetting the awaited button makes one of the same name in the new scene serve its full
  // reaction time again.
  if (scene != scene_) {
    ReleaseAll();
    waitingFor_.clear();
    scene_ = scene;
  }
  if (scene_ == kTitleScene) {
    PlayTitle();
  } else if (scene_ == kReadyScene) {
    PlayReady();
  } else if (scene_ == kStageScene) {
    PlayStage();
  }
}

void AutoPlayer::PlayTitle() {
  // The title greys LOGIN while an attempt runs and while a failure's back-off lasts, so a
  // player that presses only a usable button never asks the server faster than it allows.
  PressWhenReady(kLoginButton);
}

void AutoPlayer::PlayReady() {
  // A run counts only if its game-over popup was seen. With runs = 2, the second such return quits
  // before another character is picked.
  if (sawGameOver_) {
    sawGameOver_ = false;
    ++runsEnded_;
    LogInfo("Autoplay: run " + std::to_string(runsEnded_) + " is back at the ready scene");
    if (options_.runs && runsEnded_ >= *options_.runs) {
      engine_.Quit();
      return;
    }
  }
  if (Shown(kMsgPopup)) {
    PressWhenReady(kMsgOkButton);
    return;
  }
  if (!pickedCharacter_) {
    // runsStarted_ grows only when START is pressed, so the pick stays the same over the frames
    // PressWhenReady needs.
    const int pick = options_.character ? *options_.character : runsStarted_ % kCharacters;
    pickedCharacter_ = PressWhenReady(CharacterButton(pick));
    return;
  }
  if (PressWhenReady(kStartButton)) {
    ++runsStarted_;
    pickedCharacter_ = false;
  }
}

void AutoPlayer::PlayStage() {
  // The popups come before any play, and game over before pause, since each needs its own button
  // pressed with nothing else held.
  if (Shown(kGameoverPopup)) {
    sawGameOver_ = true;
    ReleaseAll();
    PressWhenReady(kPopupExitBtn);
    return;
  }
  if (Shown(kPausePopup)) {
    ReleaseAll();
    PressWhenReady(kContinueBtn);
    return;
  }
  // A player who walked away: the stage's own enemies decide how long the run lasts.
  if (options_.idle) return;
  ObjectRef player = engine_.Find(kPlayerObject);
  if (!player) return;
  std::vector<Vec2> enemies;
  for (ObjectRef e : engine_.FindAllWithTag(kEnemyTag)) {
    if (e) enemies.push_back({e->Position().x, e->Position().y});
  }

  // Only one button is asked for per frame. PressWhenReady remembers a single name, so asking for
  // two in turn would restart the wait each time and press neither.
  if (Shown(kUpgradeGroup)) {
    PressWhenReady(HealthFraction() < kLowHealth ? kHpUpBtn : kPowUpBtn);
  } else if (!enemies.empty() && Usable(kSkillBtn)) {
    PressWhenReady(kSkillBtn);
  }
  Move(ChooseSteer({player->Position().x, player->Position().y}, enemies));
  // Held even when no enemy is in sight; HoldAttack itself breaks the hold from time to time.
  HoldAttack(true);
}

// Sends only differences from steer_, the last steer that went out. Off the phone each axis gets
// its own event; on the phone one finger goes down on the pad, slides, and is lifted when the
// steer returns to zero.
void AutoPlayer::Move(Steer steer) {
  const bool still = steer.x == 0 && steer.y == 0;
  if (!Phone()) {
    if (steer.x != steer_.x) input_(AxisEvent("Horizontal", steer.x));
    if (steer.y != steer_.y) input_(AxisEvent("Vertical", steer.y));
    steer_ = steer;
    return;
  }
  if (still) {
    if (padHeld_) {
      if (auto centre = CentreOnScreen(engine_, kVPad))
        input_(Pointer(Kind::kPointerUp, *centre, kPadFinger));
    }
    padHeld_ = false;
    steer_ = steer;
    return;
  }
  ObjectRef pad = engine_.Find(kVPad);
  Ref<ui::Rect> rect = pad ? pad->GetComponent<ui::Rect>() : Ref<ui::Rect>();
  std::optional<Vec2> centre = rect ? ui::RectCentreOnScreen(*rect) : std::nullopt;
  // Returns before steer_ is updated, so the steer counts as not sent and is tried again next
  // frame.
  if (!centre) return;
  // The pad's size scales the offset: on a pad 200 wide, steer.x = 1 puts the thumb 0.45 * 200 =
  // 90 to the right of the centre.
  const Vec2 size = rect->Size();
  // Screen y runs down, the pad's up.
  const Vec2 thumb{centre->x + steer.x * kPadReach * size.x, centre->y - steer.y * kPadReach * size.y};
  if (!padHeld_) {
    input_(Pointer(Kind::kPointerDown, thumb, kPadFinger));
    padHeld_ = true;
  } else if (steer.x != steer_.x || steer.y != steer_.y) {
    input_(Pointer(Kind::kPointerMove, thumb, kPadFinger));
  }
  steer_ = steer;
}

// Meant to be called every frame. A throw pressed at time 10 is left alone until 12; the first
// call from then on lets go, and the call after that presses again, so release and press never
// share a frame.
void AutoPlayer::HoldAttack(bool hold) {
  const double now = engine_.clock().Time();
  if (hold && attackHeld_ && now - attackPressedAt_ < kAttackRepress) return;
  if (attackHeld_) {
    // Let go; a held throw is pressed again on the next frame.
    if (!Phone()) {
      input_(KeyEvent(Kind::kKeyUp, Key::kSpace));
    } else if (auto at = CentreOnScreen(engine_, kAttackBtn)) {
      input_(Pointer(Kind::kPointerUp, *at, kAttackFinger));
    }
    attackHeld_ = false;
    return;
  }
  if (!hold) return;
  if (!Phone()) {
    input_(KeyEvent(Kind::kKeyDown, Key::kSpace));
  } else if (auto at = CentreOnScreen(engine_, kAttackBtn)) {
    input_(Pointer(Kind::kPointerDown, *at, kAttackFinger));
  } else {
    // Without a button to press, attackHeld_ stays false and the next call tries again.
    return;
  }
  attackHeld_ = true;
  attackPressedAt_ = now;
}

// Can be repeated on every frame of a popup: once the attack is up and the steer is zero, neither
// call sends anything.
void AutoPlayer::ReleaseAll() {
  if (attackHeld_) HoldAttack(false);
  Move({});
}

// A button first seen usable at time 5.0 is pressed by the first call from 5.4 on, and no other
// press follows before 5.7. If it turns unusable meanwhile, or another name is asked for, the wait
// starts over.
bool AutoPlayer::PressWhenReady(std::string_view name) {
  const double now = engine_.clock().Time();
  if (!Usable(name)) {
    if (waitingFor_ == name) waitingFor_.clear();
    return false;
  }
  if (waitingFor_ != name) {
    waitingFor_ = name;
    waitingSince_ = now;
    return false;
  }
  if (now - waitingSince_ < kReaction || now < nextPressAt_ || pendingTapUp_) return false;
  Tap(name);
  waitingFor_.clear();
  nextPressAt_ = now + kBetweenPresses;
  return true;
}

// Sends only the press. The release waits in pendingTapUp_ for the next OnRender, so the two
// arrive in different frames.
void AutoPlayer::Tap(std::string_view name) {
  std::optional<Vec2> at = CentreOnScreen(engine_, name);
  if (!at) return;
  input_(Pointer(Kind::kPointerDown, *at, Phone() ? kTapFinger : 0));
  pendingTapUp_ = at;
}

// Also requires a place on the screen, so that Tap has somewhere to press once this is true.
bool AutoPlayer::Usable(std::string_view name) const {
  ObjectRef o = engine_.Find(name);
  if (!o || !o->ActiveInHierarchy()) return false;
  Ref<ui::Button> button = o->GetComponent<ui::Button>();
  return button && button->Usable() && CentreOnScreen(engine_, name).has_value();
}

bool AutoPlayer::Shown(std::string_view name) const {
  ObjectRef o = engine_.Find(name);
  return o && o->ActiveInHierarchy();
}

// Without a character or a bar the health counts as full, which makes PlayStage choose the power
// upgrade.
float AutoPlayer::HealthFraction() const {
  ObjectRef player = engine_.Find(kPlayerObject);
  Ref<ui::Slider> bar = player ? player->GetComponentInChildren<ui::Slider>(true) : Ref<ui::Slider>();
  return bar ? bar->Normalized() : 1.0f;
}

bool AutoPlayer::Phone() const {
  return IsAndroid();
}

AutoPlayer* InstallAutoPlayer(Engine& engine, Options options) {
  InputSystem* input = engine.GetSystem<InputSystem>();
  if (!input) {
    engine.log().Error("--autoplay needs the input system; the built-in player is off");
    return nullptr;
  }
  return &engine.AddSystem<AutoPlayer>(engine, *input, options);
}

}  // namespace ak::autoplay
