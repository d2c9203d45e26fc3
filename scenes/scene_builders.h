#pragma once
namespace ak {
class Engine;
void BuildTitleScene(Engine& engine);
void BuildLoadingScene(Engine& engine);
void BuildReadyScene(Engine& engine);
// Widgets, walking figures and a sound: a bed for the presentation layers.
void BuildSandboxScene(Engine& engine);
void BuildStageScene(Engine& engine);
}  // namespace ak
