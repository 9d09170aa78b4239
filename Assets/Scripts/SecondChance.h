#pragma once
// The second-chance grant, as an outside event: the advertisement's reward arrives on a thread of
// its own, posts kSecondChanceGranted to the engine, and the engine runs the grant at the start of
// its next frame, where a run log notes it and a replay delivers it in the same frame.
#include <cstdint>

namespace engine {
class Engine;
}

namespace second_chance {

inline constexpr std::uint8_t kGranted = 1;

// The grant: closes the offer (OnAddDeath), asks for the revive voice and for the resurrection.
void grant();
// Registers the grant as the handler of kGranted.
void registerWith(engine::Engine& engine);

}  // namespace second_chance
