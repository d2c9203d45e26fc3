/*
 * Measures how far a run's input resembles what the built-in player would have done. A shadow
 * AutoPlayer decides in OnRender, its events go into an InputModel instead of the game, and the
 * next OnInput compares the modelled frame with the one the run received. LikenessCount tallies
 * the matches at several delays, and Best picks the delay that fits best. Only frames inside the
 * chosen windows are compared, and the shadow player starts afresh in each.
 */
#include "autoplay/player_watch.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <utility>

namespace ak::autoplay {

namespace {

// An axis that changed never matches one that did not, however small the change.
bool Near(const std::optional<float>& a, const std::optional<float>& b) {
  if (a.has_value() != b.has_value()) return false;
  return !a || std::abs(*a - *b) <= kAxisSlack;
}

}  // namespace

// Pointer events are compared pairwise in order, so the same touches in another order are not
// alike.
bool Alike(const Action& a, const Action& b) {
  if (a.down != b.down || a.up != b.up || !Near(a.horizontal, b.horizontal) ||
      !Near(a.vertical, b.vertical) || a.pointers.size() != b.pointers.size())
    return false;
  for (size_t i = 0; i < a.pointers.size(); ++i) {
    const PointerEvent &p = a.pointers[i], &q = b.pointers[i];
    if (p.kind != q.kind || p.id != q.id || std::abs(p.position.x - q.position.x) > kPointerSlack ||
        std::abs(p.position.y - q.position.y) > kPointerSlack)
      return false;
  }
  return true;
}

// Key and pointer events already belong to one frame, but axes are levels, so only a change
// counts: going from 0 to 1 gives horizontal = 1, and staying at 1 gives nothing.
Action ActionBetween(const InputFrame& before, const InputFrame& now) {
  Action a;
  a.down = now.down;
  a.up = now.up;
  if (now.horizontal != before.horizontal) a.horizontal = now.horizontal;
  if (now.vertical != before.vertical) a.vertical = now.vertical;
  a.pointers = now.pointers;
  return a;
}

InputFrame InputModel::NextFrame() {
  using Kind = ScriptedInput::Kind;
  InputFrame f;
  for (const ScriptedInput& e : pending_) {
    // One bit per key in a 16-bit mask, so the key's value must stay below 16.
    const auto bit = static_cast<uint16_t>(1u << static_cast<int>(e.key));
    switch (e.kind) {
      case Kind::kKeyDown:
        // A repeated press of a held key is no new press. A press and release within one frame set
        // both down and up and leave held clear.
        if (!(held_ & bit)) f.down |= bit;
        held_ |= bit;
        break;
      case Kind::kKeyUp:
        if (held_ & bit) f.up |= bit;
        held_ &= static_cast<uint16_t>(~bit);
        break;
      case Kind::kAxis:
        // The axis keeps this value in later frames until another event changes it; any name but
        // "Horizontal" sets the vertical one.
        axes_[e.name == "Horizontal" ? 0 : 1] = std::clamp(e.value, -1.0f, 1.0f);
        break;
      case Kind::kPointerDown:
      case Kind::kPointerMove:
      case Kind::kPointerUp: {
        const auto kind = e.kind == Kind::kPointerDown   ? PointerEvent::Kind::kDown
                          : e.kind == Kind::kPointerMove ? PointerEvent::Kind::kMove
                                                         : PointerEvent::Kind::kUp;
        // Whole reference pixels, as the input layer hands them to the game.
        f.pointers.push_back({kind, {std::round(e.position.x), std::round(e.position.y)}, e.pointer});
        break;
      }
      case Kind::kClick:
        break;  // the built-in player presses and lets go; it never clicks by name
    }
  }
  pending_.clear();
  f.held = held_;
  f.horizontal = axes_[0];
  f.vertical = axes_[1];
  return f;
}

void LikenessCount::Add(const Action& did, Action decided) {
  const auto size = static_cast<int64_t>(decided_.size());
  if (decided.Any()) ++decisions_;
  decided_[static_cast<size_t>(frames_ % size)] = std::move(decided);
  // Compares this frame's action with the decision made `lag` frames ago: at frame 10, lag 2 reads
  // the slot of frame 8. The sinceBreak_ bound keeps a comparison from reaching back across a
  // break.
  for (int lag = 0; lag <= kMaxLag && lag <= sinceBreak_; ++lag) {
    const Action& then = decided_[static_cast<size_t>((frames_ - lag) % size)];
    // Frames where neither side acts are left out, or long idle stretches would pass for
    // agreement.
    if (!did.Any() && !then.Any()) continue;
    Count& c = counts_[static_cast<size_t>(lag)];
    ++c.acting;
    if (Alike(did, then)) ++c.matching;
  }
  ++frames_;
  ++sinceBreak_;
}

Likeness LikenessCount::Best() const {
  Likeness best;
  best.decisions = decisions_;
  for (int lag = 0; lag <= kMaxLag; ++lag) {
    const Count& c = counts_[static_cast<size_t>(lag)];
    Likeness l{lag, c.acting, c.matching, decisions_};
    // The strict comparison keeps the smaller lag on a tie.
    if (lag == 0 || l.Share() > best.Share()) best = l;
  }
  return best;
}

std::vector<WatchWindow> WatchWindows(int64_t frames, uint64_t seed) {
  if (frames <= kWatchedFrames) return {{0, frames}};
  const int64_t count = std::max(kWatchedFrames, frames / kWatchOneIn) / kWatchWindow;
  // Each window gets its own stretch of the run. With a stretch of 2500 and a window of 600,
  // window 2 begins between 5000 and 6899 and ends before 7500, clear of the next.
  const int64_t stretch = frames / count;
  std::vector<WatchWindow> out;
  for (int64_t i = 0; i < count; ++i) {
    // splitmix64: the same seed, the same places.
    seed += 0x9E3779B97F4A7C15ull;
    uint64_t z = seed;
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    z ^= z >> 31;
    // At least 1, since it is the divisor of the remainder below.
    const int64_t room = std::max<int64_t>(1, stretch - kWatchWindow);
    // The first at the stage's start, where a fresh player is in step from the first frame.
    const int64_t begin = i == 0 ? 0 : i * stretch + static_cast<int64_t>(z % static_cast<uint64_t>(room));
    out.push_back({begin, std::min(frames, begin + kWatchWindow)});
  }
  return out;
}

BuiltInPlayerWatch::BuiltInPlayerWatch(Engine& engine, InputSystem& input, std::vector<WatchWindow> windows)
    : engine_(engine), input_(input), windows_(std::move(windows)) {
  // No windows means the whole run is watched. Otherwise they must be in order of time, because
  // window_ only moves forward.
  if (windows_.empty()) windows_.push_back({0, INT64_MAX});
}

bool BuiltInPlayerWatch::Watching() const {
  return window_ < windows_.size() && frame_ >= windows_[window_].begin && frame_ < windows_[window_].end;
}

void BuiltInPlayerWatch::OnInput() {
  while (window_ < windows_.size() && frame_ >= windows_[window_].end) ++window_;
  if (!Watching()) {
    // Dropping the player here is what makes the next window start with a fresh one.
    player_.reset();
    ++frame_;
    return;
  }
  const InputFrame seen = input_.Frame();
  // The window's first frame only sets the two baselines; differences can be taken from the second
  // on.
  if (!player_) {
    // A fresh player beside the run, its input layer where the run's stands.
    model_ = InputModel(seen);
    lastModel_ = model_.NextFrame();
    player_ = std::make_unique<AutoPlayer>(
        engine_, [this](const ScriptedInput& e) { model_.Push(e); }, Options{});
    count_.Break();
  } else {
    const InputFrame modelled = model_.NextFrame();
    const int64_t begin = windows_[window_].begin;
    // A player started mid-run lacks the run's held keys and timers, so its first frames are not
    // counted. Breaking on each of them also keeps later lags from reaching into the warm-up.
    if (begin == 0 || frame_ >= begin + kWatchWarmUp) {
      count_.Add(ActionBetween(lastSeen_, seen), ActionBetween(lastModel_, modelled));
    } else {
      count_.Break();
    }
    lastModel_ = modelled;
  }
  lastSeen_ = seen;
  ++frame_;
}

// Decisions made here are read by the next OnInput, the same one-frame delay the real player's
// input has.
void BuiltInPlayerWatch::OnRender() {
  if (player_) player_->OnRender();
}

// Returns null without logging when there is no input system, so the caller has to check.
BuiltInPlayerWatch* InstallBuiltInPlayerWatch(Engine& engine, std::vector<WatchWindow> windows) {
  InputSystem* input = engine.GetSystem<InputSystem>();
  if (!input) return nullptr;
  return &engine.AddSystem<BuiltInPlayerWatch>(engine, *input, std::move(windows));
}

}  // namespace ak::autoplay
