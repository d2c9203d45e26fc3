#pragma once
// Runs the whole program in this process with the given options, as a player's shell would.
#include <string>
#include <vector>

#include "program/game_runner.h"

namespace ak::test {

inline int RunWith(std::vector<std::string> args) {
  args.insert(args.begin(), "agekeeper");
  std::vector<char*> argv;
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  char* environ[] = {nullptr};
  return RunGame(static_cast<int>(args.size()), argv.data(), environ);
}

}  // namespace ak::test
