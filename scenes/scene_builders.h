#pragma once
namespace ak {
class Engine;
void BuildTitleScene(Engine& engine);
void BuildStageScene(Engine& engine);
}  // namespace ak
