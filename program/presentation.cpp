/*
 * Adds the systems that read input, run the interface, simulate physics, play sound and draw to
 * the engine. The command line and the settings are merged into one set of render options, which
 * the renderer takes when it is made. Input and interface are added before the renderer they rely
 * on, so both are connected to it in a second step. A scripted input file goes to the input system
 * already in the engine, so loading one has to follow the installation.
 */
#include "program/presentation.h"

#include <charconv>
#include <string>
#include <system_error>
#include <tuple>

#include "platform/audio/audio_system.h"
#include "platform/input/input_system.h"
#include "platform/physics/physics_system.h"
#include "platform/render/render_system.h"
#include "platform/ui/ui_system.h"

namespace ak {

namespace {

// Threads drawing a software frame; 0 (or none set) picks by the processor's cores.
int DrawThreads(Engine& engine) {
  constexpr int kMost = 64;
  auto text = engine.settings().Get("draw_threads");
  if (!text) return 0;
  int v = 0;
  auto [end, ec] = std::from_chars(text->data(), text->data() + text->size(), v);
  // Parsing stops at the first character that is no digit, so "4x" yields 4 with the end short of
  // the text and is refused; an empty text fails through the error code.
  if (ec != std::errc() || end != text->data() + text->size() || v < 0 || v > kMost) {
    engine.log().Error("setting draw_threads: \"" + *text + "\" is not a count of threads from 0 to " +
                       std::to_string(kMost) + "; using 0 (as many as help)");
    return 0;
  }
  return v;
}

RenderOptions RenderOptionsFrom(const CommandLine& o, Engine& engine) {
  const Settings& settings = engine.settings();
  RenderOptions r;
  // "expand" shows more of the world on screens wider or taller than 16:9 instead of bars.
  if (settings.GetOr("view_fit", "letterbox") == "expand") r.fit = ViewFit::kExpand;
  r.drawThreads = DrawThreads(engine);
  r.headless = o.headless;
  r.drawHeadless = false;
  if (o.window) std::tie(r.width, r.height) = *o.window;
  r.fullscreen = o.fullscreen;
  r.screenshotEvery = o.screenshotEvery;
  r.screenshotDir = o.screenshotDir;
  return r;
}

}  // namespace

void InstallPresentation(Engine& engine, const CommandLine& options) {
  InputSystem& input = engine.AddSystem<InputSystem>(engine);
  ui::UiSystem& ui = engine.AddSystem<ui::UiSystem>(engine, &input, nullptr);
  engine.AddSystem<PhysicsSystem>(engine);
  engine.AddSystem<AudioSystem>(engine, options.headless);
  RenderSystem& render = engine.AddSystem<RenderSystem>(engine, RenderOptionsFrom(options, engine));
  ui.DrawWith(render);
  // The lambda holds the renderer by reference, so no point may be converted once the renderer is
  // destroyed.
  input.SetWindowToReference([&render](float x, float y) { return render.WindowPointToReference({x, y}); });
}

Result<void> LoadScriptedInput(Engine& engine, const CommandLine& options) {
  if (options.inputFile.empty()) return {};
  AK_TRY(script, LoadInputScript(options.inputFile));
  InputSystem* input = engine.GetSystem<InputSystem>();
  if (!input) return Error{"--input needs the input system", ErrorKind::kUnavailable};
  input->SetScript(std::move(script));
  return {};
}

}  // namespace ak
