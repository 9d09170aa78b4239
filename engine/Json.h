#pragma once
// The JSON value type of the engine's interfaces (parsed leaderboard answers, settings, automation).
#include <nlohmann/json.hpp>

namespace engine {
using Json = nlohmann::json;
}
