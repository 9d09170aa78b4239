#pragma once
// Shared pieces of the fuzz targets (tests/fuzz/README.md): the game on a fresh engine for every
// input, with a bound on the frames an input may run so that one input stays quick.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string_view>

#include "Scenes.h"
#include "engine/Engine.h"
#include "engine/Settings.h"
#include "engine/Store.h"
#include "platform/automation/Automation.h"

namespace corre_fuzz {

// Frames one input may run in all; "step" beyond it is answered as usual but runs nothing more.
inline constexpr int kFrameBudget = 240;

inline const engine::Settings& settings() {
    static const engine::Settings s = engine::Settings::ofBuild();
    return s;
}

// The real scenes on an in-memory store, the start scene started, quiet.
inline std::unique_ptr<engine::Engine> makeEngine(std::uint64_t seed = 1) {
    auto eng = std::make_unique<engine::Engine>(std::make_unique<engine::Store>(), seed);
    eng->log().setEcho(false);
    eng->setSettings(settings());
    scenes::registerAll(*eng);
    return eng;
}

inline void limitFrames(automation::Driver& driver, engine::Engine& eng) {
    driver.setFrameRunner([&eng, frames = 0](double dt) mutable {
        if (frames < kFrameBudget) {
            ++frames;
            eng.frame(dt);
        }
    });
}

inline std::string_view bytes(const std::uint8_t* data, std::size_t size) {
    return {reinterpret_cast<const char*>(data), size};
}

}  // namespace corre_fuzz
