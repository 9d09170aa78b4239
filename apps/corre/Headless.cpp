#include "Headless.h"

#include <cstdio>

#include "Scenes.h"
#include "engine/Engine.h"

int runHeadless(engine::Engine& engine, const Options& options) {
    engine.start(scenes::kStartScene);
    const int frames = options.frames.value_or(0);
    for (int i = 0; i < frames; ++i) engine.frame(1.0 / 60.0);
    return 0;
}
