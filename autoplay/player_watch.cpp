#include "autoplay/player_watch.h"

#include <algorithm>
#include <cmath>
#include <utility>

namespace ak::autoplay {

namespace {

bool Near(const std::optional<float>& a, const std::optional<float>& b) {
  if (a.has_value() != b.has_value()) return false;
  return !a || std::abs(*a - *b) <= kAxisSlack;
}

}  // namespace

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
    const auto bit = static_cast<uint16_t>(1u << static_cast<int>(e.key));
    switch (e.kind) {
      case Kind::kKeyDown:
        if (!(held_ & bit)) f.down |= bit;
        held_ |= bit;
        break;
      case Kind::kKeyUp:
        if (held_ & bit) f.up |= bit;
        held_ &= static_cast<uint16_t>(~bit);
        break;
      case Kind::kAxis:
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
  for (int lag = 0; lag <= kMaxLag && lag <= frames_; ++lag) {
    const Action& then = decided_[static_cast<size_t>((frames_ - lag) % size)];
    if (!did.Any() && !then.Any()) continue;
    Count& c = counts_[static_cast<size_t>(lag)];
    ++c.acting;
    if (Alike(did, then)) ++c.matching;
  }
  ++frames_;
}

Likeness LikenessCount::Best() const {
  Likeness best;
  best.decisions = decisions_;
  for (int lag = 0; lag <= kMaxLag; ++lag) {
    const Count& c = counts_[static_cast<size_t>(lag)];
    Likeness l{lag, c.acting, c.matching, decisions_};
    if (lag == 0 || l.Share() > best.Share()) best = l;
  }
  return best;
}

BuiltInPlayerWatch::BuiltInPlayerWatch(Engine& engine, InputSystem& input)
    : input_(input),
      player_(std::make_unique<AutoPlayer>(
          engine, [this](const ScriptedInput& e) { model_.Push(e); }, Options{})) {}

void BuiltInPlayerWatch::OnInput() {
  const InputFrame seen = input_.Frame();
  const InputFrame modelled = model_.NextFrame();
  count_.Add(ActionBetween(lastSeen_, seen), ActionBetween(lastModel_, modelled));
  lastSeen_ = seen;
  lastModel_ = modelled;
}

void BuiltInPlayerWatch::OnRender() {
  player_->OnRender();
}

BuiltInPlayerWatch* InstallBuiltInPlayerWatch(Engine& engine) {
  InputSystem* input = engine.GetSystem<InputSystem>();
  if (!input) return nullptr;
  return &engine.AddSystem<BuiltInPlayerWatch>(engine, *input);
}

}  // namespace ak::autoplay
