/*
 * Weighs the heap's free bytes against a threshold before trimming; without glibc it reports zero
 * and trims nothing.
 */
#include "memory_return.hpp"

#if defined(__GLIBC__)
#include <malloc.h>
#endif

namespace ak::server {

std::size_t free_in_arenas() {
#if defined(__GLIBC__)
  return mallinfo2().fordblks;
#else
  return 0;
#endif
}

bool return_free_memory(std::size_t above) {
#if defined(__GLIBC__)
  if (free_in_arenas() <= above) return false;
  // Pad 0: no spare space is kept at the heap's top.
  malloc_trim(0);
  return true;
#else
  (void)above;
  return false;
#endif
}

}  // namespace ak::server
