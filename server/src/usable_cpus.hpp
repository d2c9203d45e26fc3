// How many processors this process may run on: its affinity mask, which taskset, cgroups'
// cpusets and container runtimes narrow, not the machine's count.
#pragma once

#include <cstddef>

namespace ak::server {

// At least 1.
std::size_t usable_cpus();

}  // namespace ak::server
