#pragma once
// The second-chance grant, as an outside event: the advertisement's reward (or a failed load, or
// the close of the interstitial that stands in for it) arrives on the network's thread, where
// AdsManager posts kGranted with a take that names the run the ad was asked for. At the start of the
// next frame the engine runs the take (a grant for a run that has ended or whose scene was loaded
// again is logged and dropped there) and then grant(), on the frame loop: the run log notes the
// frame, and a replay delivers kGranted in the same frame, so the voice, the resurrection and the
// chance they draw all replay.
#include <cstdint>

namespace engine {
class Engine;
}

namespace second_chance {

inline constexpr std::uint8_t kGranted = 1;

// The grant, in this order: closes the offer (OnAddDeath, whose handler sets a request flag), asks
// for the revive voice and for the resurrection (request flags, acted on in their owners' next frame).
void grant();
// Registers the grant as the handler of kGranted.
void registerWith(engine::Engine& engine);

}  // namespace second_chance
