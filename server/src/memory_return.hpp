// Memory freed by the allocator stays in its arenas (one per thread that allocated) until
// it is handed back: after a flood of connections most of it would stay for good, held by
// a few live blocks among the freed ones.
#pragma once

#include <cstddef>

namespace ak::server {

// Bytes the allocator holds free in its arenas.
std::size_t free_in_arenas();
// Hands the free pages of every arena back to the system when more than `above` bytes are
// free; true when it did. Takes a few milliseconds for a large heap: not on an I/O thread.
bool return_free_memory(std::size_t above);

}  // namespace ak::server
