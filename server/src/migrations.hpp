// The schema, as an ordered list of steps. A step is never edited once shipped; a change
// is a new step. The store records the highest step applied in schema_migrations.
#pragma once

#include <span>
#include <string_view>

namespace ak::server {

struct Migration {
  int version;
  std::string_view sql;  // one or more statements
};

std::span<const Migration> sqlite_migrations();
std::span<const Migration> postgres_migrations();

}  // namespace ak::server
