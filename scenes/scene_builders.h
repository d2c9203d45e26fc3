#pragma once
namespace ak {
class Engine;
void BuildTitleScene(Engine& engine);
}  // namespace ak
