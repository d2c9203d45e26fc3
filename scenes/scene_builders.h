#pragma once
namespace ak {
class Engine;
void BuildTitleScene(Engine& engine);
void BuildLoadingScene(Engine& engine);
void BuildReadyScene(Engine& engine);
// Widgets, walking figures and a sound: a bed for the presentation layers.
void BuildSandboxScene(Engine& engine);
void BuildStageScene(Engine& engine);
// `--watch URL`: fetching the run, or why it cannot be watched.
void BuildWatchScene(Engine& engine);
}  // namespace ak
