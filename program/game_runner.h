#pragma once
namespace ak {

// The whole program: parses the command line, sets the engine up, opens the first scene
// and runs frames until the game quits or the requested frames or seconds are done.
// Returns the process exit code.
int RunGame(int argc, char** argv, char** environ);

}  // namespace ak
