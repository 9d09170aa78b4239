#pragma once
// The rules a run depends on, as one hash: the tuning of the game scene as it is built (every
// component's fields on every object, the objects' places, tags and activity, and the obstacle
// templates), so that a change of any tuning number gives another hash. What the code itself does
// (the spawn rules, the speed ramp) changes only with the game's version, which the log keeps too.
#include <string>

namespace engine {
class Scene;
}

namespace runs {

// 64 hex digits. Call it on a scene that has just been built, before its creation hooks run.
std::string rulesHash(const engine::Scene& scene);

}  // namespace runs
