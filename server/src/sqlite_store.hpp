// The embedded store: one SQLite file in WAL mode. Reads run on a pool of connections in
// parallel; all writes go through one writer thread that groups the waiting writes into
// one transaction, so one fsync acknowledges many uploads. Each caller still waits for
// the commit that holds its own write.
#pragma once

#include <memory>
#include <string>

#include "store.hpp"

namespace ak::server {

Result<std::unique_ptr<Store>> open_sqlite_store(const std::string& path);

}  // namespace ak::server
