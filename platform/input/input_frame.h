#pragma once
// What the game sees of the input in one frame, after the input phase: the state a replay
// records and plays back. Positions are whole pixels of the 1920x1080 reference frame, so
// the record is compact and the game sees exactly what it holds; axes are kept as they are.
#include <cstdint>
#include <vector>

#include "platform/input/pointer.h"

namespace ak {

struct InputFrame {
  uint16_t held = 0;  // bit i: Key(i)
  uint16_t down = 0;
  uint16_t up = 0;
  bool focusLost = false;
  float horizontal = 0;  // -1..1
  float vertical = 0;
  std::vector<PointerEvent> pointers;

  friend bool operator==(const InputFrame& a, const InputFrame& b) {
    if (a.held != b.held || a.down != b.down || a.up != b.up || a.focusLost != b.focusLost ||
        a.horizontal != b.horizontal || a.vertical != b.vertical || a.pointers.size() != b.pointers.size()) {
      return false;
    }
    for (size_t i = 0; i < a.pointers.size(); ++i) {
      const PointerEvent &p = a.pointers[i], &q = b.pointers[i];
      if (p.kind != q.kind || p.id != q.id || p.position.x != q.position.x || p.position.y != q.position.y) {
        return false;
      }
    }
    return true;
  }
};

}  // namespace ak
