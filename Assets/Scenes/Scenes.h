#pragma once
// The game's scenes: the start scene (index 0), which brings the persistent singletons, and the game
// scene (index 1), which holds one run.
namespace engine {
class Engine;
}

namespace scenes {

inline constexpr int kStartScene = 0;
inline constexpr int kGameScene = 1;

// Registers both scenes with the engine; the game always starts at kStartScene.
void registerAll(engine::Engine& engine);

}  // namespace scenes
