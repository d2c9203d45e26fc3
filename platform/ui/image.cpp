/*
 * Limits the fill amount as it is set: 1.5 becomes 1.
 */
#include "platform/ui/image.h"

#include <algorithm>

namespace ak::ui {

void Image::SetFillAmount(float f) {
  fill_ = std::clamp(f, 0.f, 1.f);
}

}  // namespace ak::ui
