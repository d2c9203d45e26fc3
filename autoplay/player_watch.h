#pragma once
// The built-in player played beside a run it does not steer: each frame it decides on what the
// screen shows, as it would in a game, but its input only goes to a model of the input layer,
// and each of its decisions is compared with the input the run actually had. A run whose input
// is the built-in player's decisions, frame for frame (also a frame or a few late, or with a
// few frames changed), is the built-in player's whatever its file says.
#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "autoplay/auto_player.h"
#include "platform/core/engine.h"
#include "platform/input/input_frame.h"
#include "platform/input/input_system.h"

namespace ak::autoplay {

// Late by up to this many frames, a copy of the built-in player's input is still found.
inline constexpr int kMaxLag = 8;

// How much of a run's input the built-in player's decisions account for, at the lag where
// they account for the most.
struct Likeness {
  int lag = 0;
  // Frames where the input changed or the built-in player would have changed it (an action:
  // a key pressed or let go, an axis moved, a pointer event).
  int64_t acting = 0;
  // Of those, frames where both did and the change was the same.
  int64_t matching = 0;
  // Frames where the built-in player acted.
  int64_t decisions = 0;

  double Share() const {
    return acting == 0 ? 0.0 : static_cast<double>(matching) / static_cast<double>(acting);
  }
};

// The measure: alike on at least this share of the frames where either acts, over at least this
// many frames where the built-in player acts. A person's actions land on the frame of one of the
// player's decisions and do the same on hardly any frame (none to one in a thousand, measured);
// a copy of the player's input, also late or with 2 % of its frames changed, on 85 % and more.
inline constexpr double kBuiltInShare = 0.5;
inline constexpr int64_t kBuiltInMinDecisions = 40;

inline bool IsBuiltInPlayers(const Likeness& l) {
  return l.decisions >= kBuiltInMinDecisions && l.Share() >= kBuiltInShare;
}

// What one frame's input changed: the keys pressed and let go, the axes that moved and to
// what, the pointer events.
struct Action {
  uint16_t down = 0;
  uint16_t up = 0;
  std::optional<float> horizontal;
  std::optional<float> vertical;
  std::vector<PointerEvent> pointers;

  bool Any() const { return down || up || horizontal || vertical || !pointers.empty(); }
};

// The same keys pressed and let go, the same axes moved to within kAxisSlack, the same pointer
// events to within kPointerSlack pixels: a run played from the built-in player's input drifts a
// little from the one it decided on once a frame differs, and its decisions with it.
inline constexpr float kAxisSlack = 0.1f;
inline constexpr float kPointerSlack = 8.0f;
bool Alike(const Action& a, const Action& b);

Action ActionBetween(const InputFrame& before, const InputFrame& now);

// The input layer as the built-in player's pushes would have left it: what one frame shows.
class InputModel {
 public:
  InputModel() = default;
  // Taking up from a frame the game saw: its held keys and axes.
  explicit InputModel(const InputFrame& from) : held_(from.held), axes_{from.horizontal, from.vertical} {}
  void Push(const ScriptedInput& event) { pending_.push_back(event); }
  // Applies what was pushed since the last frame, as the input phase applies it.
  InputFrame NextFrame();

 private:
  std::vector<ScriptedInput> pending_;
  uint16_t held_ = 0;
  std::array<float, 2> axes_{};
};

// Counts, frame by frame, how a run's actions meet the built-in player's decisions at each lag
// up to kMaxLag.
class LikenessCount {
 public:
  // This frame's action of the run and the player's decision for it.
  void Add(const Action& did, Action decided);
  // The frames before this one were not watched: no lag reaches back past it.
  void Break() { sinceBreak_ = 0; }
  Likeness Best() const;
  int64_t Frames() const { return frames_; }

 private:
  struct Count {
    int64_t acting = 0, matching = 0;
  };
  // The player's decisions of the last kMaxLag + 1 frames, newest at frames_ % size.
  std::array<Action, kMaxLag + 1> decided_{};
  int64_t frames_ = 0;
  int64_t sinceBreak_ = 0;
  int64_t decisions_ = 0;
  std::array<Count, kMaxLag + 1> counts_{};
};

// The frames a watch looks at: [begin, end) of the playback's frames, counted from 0, in order.
struct WatchWindow {
  int64_t begin = 0, end = 0;
};

// A fresh player takes a moment to be in step with a run: a window's first frames are played
// but not counted (but at the stage's start, where the game's player was as fresh).
inline constexpr int64_t kWatchWarmUp = 30;

// Deciding costs about half of what a frame of the stage costs, so a long run is watched in
// windows: at least kWatchedFrames frames (all of a shorter run), else one frame in
// kWatchOneIn, in windows of kWatchWindow frames: the first at the start, then one at a place
// of its own in each stretch of the run, placed by `seed` (the checker takes it from the frames, so a file
// cannot both choose its frames and know where they are watched).
inline constexpr int64_t kWatchWindow = 240;
inline constexpr int64_t kWatchedFrames = 720;
inline constexpr int64_t kWatchOneIn = 30;
std::vector<WatchWindow> WatchWindows(int64_t frames, uint64_t seed);

class BuiltInPlayerWatch : public EngineSystem {
 public:
  // Every frame when `windows` is empty.
  BuiltInPlayerWatch(Engine& engine, InputSystem& input, std::vector<WatchWindow> windows = {});

  // After the input system: what the game sees this frame against what the player decided.
  void OnInput() override;
  // After the frame, as the built-in player decides in a game.
  void OnRender() override;

  Likeness Result() const { return count_.Best(); }

 private:
  bool Watching() const;

  Engine& engine_;
  InputSystem& input_;
  std::vector<WatchWindow> windows_;
  size_t window_ = 0;
  int64_t frame_ = 0;  // of the playback, the one the next input phase begins
  InputModel model_;
  std::unique_ptr<AutoPlayer> player_;
  InputFrame lastSeen_, lastModel_;
  LikenessCount count_;
};

// Installs the watch last, so it sees each frame as the built-in player would; null when there
// is no input system.
BuiltInPlayerWatch* InstallBuiltInPlayerWatch(Engine& engine, std::vector<WatchWindow> windows = {});

}  // namespace ak::autoplay
