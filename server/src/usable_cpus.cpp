/*
 * Counts the CPUs in the calling thread's affinity mask, falling back on the library's estimate
 * when that yields nothing.
 */
#include "usable_cpus.hpp"

#include <sched.h>

#include <algorithm>
#include <thread>

namespace ak::server {

std::size_t usable_cpus() {
  cpu_set_t set;
  CPU_ZERO(&set);
  if (sched_getaffinity(0, sizeof set, &set) == 0) {
    int n = CPU_COUNT(&set);
    if (n > 0) return static_cast<std::size_t>(n);
  }
  // hardware_concurrency() may return 0 when the count is unknown.
  return std::max(1u, std::thread::hardware_concurrency());
}

}  // namespace ak::server
