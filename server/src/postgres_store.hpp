// The shared store: PostgreSQL through libpq, for several server processes on one
// database. Each write is one statement in its own transaction, committed before the
// caller hears back; concurrent uploads for one user are ordered by the row lock.
#pragma once

#include <memory>
#include <string>

#include "store.hpp"

namespace ak::server {

Result<std::unique_ptr<Store>> open_postgres_store(const std::string& url, std::size_t pool_size = 16);

}  // namespace ak::server
