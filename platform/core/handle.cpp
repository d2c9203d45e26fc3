#include "platform/core/handle.h"

namespace ak {

uint32_t NextGeneration() {
  // Main thread only, like the rest of the engine.
  static uint32_t next = 0;
  if (++next == 0) ++next;
  return next;
}

}  // namespace ak
