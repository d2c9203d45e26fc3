#pragma once
// --dump-scene FILE: the open scene as JSON at the end of the run, and beside each
// screenshot as the screenshot's name with ".json" in place of ".png".
#include <string>

#include "platform/core/command_line.h"
#include "platform/core/engine.h"
#include "platform/core/result.h"

namespace ak {

class SceneDumps {
 public:
  SceneDumps(Engine& engine, const CommandLine& options) : engine_(engine), file_(options.dumpScene) {}

  // After each frame: a dump beside a screenshot the frame took.
  void AfterFrame();
  // At the end of the run.
  Result<void> AtEnd();

 private:
  Engine& engine_;
  std::string file_;
  int shots_ = 0;
};

}  // namespace ak
