#pragma once
namespace ak {
class Engine;

// The scene that opens a run.
inline constexpr const char* kFirstScene = "Title";

// Registers every scene of the game with the engine.
void RegisterScenes(Engine& engine);
}  // namespace ak
