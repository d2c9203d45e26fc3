#include "store.hpp"

#include "postgres_store.hpp"
#include "sqlite_store.hpp"

namespace ak::server {

Result<std::unique_ptr<Store>> open_store(const std::string& location, std::size_t pool_size) {
  if (location.rfind("sqlite:", 0) == 0) return open_sqlite_store(location.substr(7));
  if (location.rfind("postgresql://", 0) == 0 || location.rfind("postgres://", 0) == 0)
    return open_postgres_store(location, pool_size);
  return Error{"unknown store \"" + location + "\" (expected sqlite:PATH or postgresql://...)"};
}

void assign_ranks(std::vector<RankedScore>& rows) {
  for (std::size_t i = 0; i < rows.size(); ++i) {
    bool tie = i > 0 && rows[i].score == rows[i - 1].score;
    rows[i].rank = tie ? rows[i - 1].rank : static_cast<std::int64_t>(i) + 1;
  }
}

}  // namespace ak::server
