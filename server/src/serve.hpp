// Runs the server in the foreground until SIGTERM or SIGINT.
#pragma once

#include "config.hpp"

namespace ak::server {

int serve(const ServerConfig& config);

}  // namespace ak::server
