#pragma once
#include <string>
#include <vector>

#include "platform/core/math.h"
#include "platform/core/ref.h"

namespace ak {

// What a component learns about a touch: who the other object is and where they meet.
struct Contact {
  ObjectRef other;
  std::string otherName;
  std::string otherTag;
  std::vector<Vec2> points;
};

}  // namespace ak
