#pragma once
namespace ak {
class Engine;
void BuildTitleScene(Engine& engine);
// Widgets, walking figures and a sound: a bed for the presentation layers.
void BuildSandboxScene(Engine& engine);
void BuildStageScene(Engine& engine);
}  // namespace ak
