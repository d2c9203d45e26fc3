// The four game tables the data script can answer, read once at start from a folder
// (by default the tables the game itself ships).
#pragma once

#include <map>
#include <string>

#include "platform/core/result.h"

namespace ak::server {

struct Tables {
  // ReqData value ("EnemyData", ...) to the file's text, sent unchanged.
  std::map<std::string, std::string, std::less<>> by_request;
};

// Each file must hold a JSON array, so a broken table stops the server at start.
Result<Tables> load_tables(const std::string& dir);

// Where the tables are when --tables is not given.
std::string default_tables_dir(const char* argv0);

}  // namespace ak::server
