#pragma once
// The platform systems the game runs on, installed in the frame's order.
#include "platform/core/command_line.h"
#include "platform/core/engine.h"
#include "platform/core/result.h"

namespace ak {

// Input first (the interface widgets read it right after), then physics and audio; the
// renderer goes last.
void InstallPresentation(Engine& engine, const CommandLine& options);

// --input FILE, checked whole before the run starts; the error names the file and line.
Result<void> LoadScriptedInput(Engine& engine, const CommandLine& options);

}  // namespace ak
