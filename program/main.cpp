/*
 * Passes the process's arguments and environment to RunGame, returning its exit code.
 */
#include "program/game_runner.h"

int main(int argc, char** argv, char** envp) {
  return ak::RunGame(argc, argv, envp);
}
