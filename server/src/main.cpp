/*
 * Passes the arguments to run_cli and returns its exit status.
 */
#include "cli.hpp"

int main(int argc, char** argv) {
  return ak::server::run_cli(argc, argv);
}
