// The command line: serving options and the admin subcommands.
#pragma once

namespace ak::server {

// Returns the exit code: 0 success, 1 a failure while running, 2 a bad command line.
int run_cli(int argc, char** argv);

}  // namespace ak::server
