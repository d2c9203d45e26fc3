#include "autoplay/lane_tactics.h"

#include <algorithm>
#include <cmath>
#include <optional>

namespace ak::autoplay {

namespace {

// A little more than the two figures' half widths and heights: the margin a careful player keeps.
constexpr float kReachX = 1.7f;
constexpr float kReachY = 2.1f;
// Far enough that a walker needs a good second to close in, near enough to be hit.
constexpr float kStandOff = 4.0f;
// Right of the start, so throws reach the enemies while they are still far from the building.
constexpr float kHomeX = 0.0f;
// The edge strip a player keeps off, so a sidestep is never pinned against the lane's end.
constexpr float kEdge = 0.3f;
constexpr float kDeadZone = 0.08f;

float Towards(float from, float to) {
  float d = to - from;
  if (std::abs(d) < kDeadZone) return 0;
  return std::clamp(d * 2.0f, -1.0f, 1.0f);
}

}  // namespace

bool WithinReach(Vec2 player, Vec2 enemy) {
  return std::abs(enemy.x - player.x) < kReachX && std::abs(enemy.y - player.y) < kReachY;
}

Steer ChooseSteer(Vec2 player, const std::vector<Vec2>& enemies, const Lane& lane) {
  const float left = lane.minX + kEdge, bottom = lane.minY + kEdge, top = lane.maxY - kEdge;

  // The closest enemy that could strike decides first.
  std::optional<Vec2> threat;
  for (Vec2 e : enemies) {
    if (!WithinReach(player, e)) continue;
    if (!threat || std::abs(e.x - player.x) < std::abs(threat->x - player.x)) threat = e;
  }
  if (threat) {
    Steer s;
    // Away in height as well as back: the way with more room.
    const float up = top - player.y, down = player.y - bottom;
    float away = threat->y > player.y ? -1.0f : 1.0f;
    if ((away > 0 && up < 0.5f) || (away < 0 && down < 0.5f)) away = up > down ? 1.0f : -1.0f;
    s.y = away;
    // Backing off only helps from an enemy in front; one behind walks on by.
    s.x = (threat->x >= player.x && player.x > left) ? -1.0f : 0.0f;
    return s;
  }

  // The nearest enemy ahead is the next to hit: match its height and keep the stand-off.
  std::optional<Vec2> target;
  for (Vec2 e : enemies) {
    if (e.x < player.x) continue;
    if (!target || e.x < target->x) target = e;
  }
  float wantX = kHomeX, wantY = player.y;
  if (target) {
    wantX = std::min(kHomeX, target->x - kStandOff);
    wantY = target->y;
  }
  wantX = std::clamp(wantX, left, lane.maxX - kEdge);
  wantY = std::clamp(wantY, bottom, top);
  return {Towards(player.x, wantX), Towards(player.y, wantY)};
}

}  // namespace ak::autoplay
