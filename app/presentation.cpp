/*
 * Adds the input, physics and audio systems to an engine and hands a scripted input file to the
 * first of them, so installation must come before the script is loaded.
 */
#include "app/presentation.h"

#include "platform/audio/audio_system.h"
#include "platform/input/input_system.h"
#include "platform/physics/physics_system.h"

namespace ak {

void InstallPresentation(Engine& engine, const CommandLine& options) {
  engine.AddSystem<InputSystem>(engine);
  engine.AddSystem<PhysicsSystem>(engine);
  engine.AddSystem<AudioSystem>(engine, options.headless);
}

Result<void> LoadScriptedInput(Engine& engine, const CommandLine& options) {
  // Without a file this succeeds even when there is no input system.
  if (options.inputFile.empty()) return {};
  auto script = LoadInputScript(options.inputFile);
  if (!script) return script.error();
  InputSystem* input = engine.GetSystem<InputSystem>();
  if (!input) return Error{"--input needs the input system"};
  input->SetScript(std::move(script.value()));
  return {};
}

}  // namespace ak
