#pragma once
// The headless program: the same game without a window, for automation, replays and simulation.
#include "Options.h"

namespace engine {
class Engine;
}

int runHeadless(engine::Engine& engine, const Options& options);
