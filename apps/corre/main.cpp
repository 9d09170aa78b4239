// corre: parses the options, picks the backends (saved state, window or headless driver), wires
// them to the engine and runs.
#include <chrono>
#include <cstdio>
#include <iostream>

#include "Headless.h"
#include "Options.h"
#include "Scenes.h"
#include "engine/Engine.h"
#include "platform/curl/CurlWebClient.h"
#include "platform/sim/SimAdNetwork.h"
#include "platform/sqlite/SavedState.h"
#ifdef CORRE_HAS_WINDOW
#include "platform/sdl/Window.h"
#endif

int main(int argc, char** argv) {
    std::string error;
    const auto options = parseOptions(argc, argv, error);
    if (!options) {
        std::fprintf(stderr, "corre: %s\n\n%s", error.c_str(), kUsage);
        return 2;
    }
    if (options->help) {
        std::fputs(kUsage, stdout);
        return 0;
    }
    if (options->version) {
        std::printf("corre %s\n", CORRE_VERSION);
        return 0;
    }
    std::string settingsError;
    auto settings = options->settings ? engine::Settings::load(*options->settings, settingsError)
                                      : engine::Settings::load(CORRE_SETTINGS_FILE, settingsError);
    if (!settings) {
        std::fprintf(stderr, "corre: %s\n", settingsError.c_str());
        return 2;
    }
    if (options->scoreService) settings->scoreServiceUrl = *options->scoreService;
    if (options->printSettings) {
        std::printf("%s\n", settings->toJson().dump().c_str());
        return 0;
    }
    // A replay makes its engine from the recording: its seed and an in-memory saved state.
    if (options->replay) return runReplay(*options->replay, *settings);

    const std::uint64_t seed =
        options->seedGiven
            ? options->seed
            : static_cast<std::uint64_t>(std::chrono::steady_clock::now().time_since_epoch().count());
    engine::Engine engine(nullptr, seed);
    engine.setSettings(*settings);
    // The simulated ad network: held until asked under automation, on its own when playing, and
    // watched by the player in the window.
    auto ads = std::make_shared<platform::sim::SimAdNetwork>(
        platform::sim::AdPolicy::fromSettings(*settings),
        options->automation ? platform::sim::Delivery::Manual : platform::sim::Delivery::Auto, seed);
    ads->setInteractive(!options->headless && !options->automation);
    engine.setAdNetwork(ads);
    if (!options->memoryStore) {
        std::optional<std::filesystem::path> dir;
        if (options->dataDir) dir = *options->dataDir;
        engine.setStore(platform::openSavedState(dir, engine.log()).store);
    } else {
        engine.log().info("saved state: in memory only (--memory-store)");
    }
    // A game played in the window talks to the score service; automation sessions (with or without
    // the window) and headless runs only when given one with --score-service, so that they stay off
    // the network unless asked (without it every request fails at once).
    if (options->scoreService || (!options->headless && !options->automation))
        engine.setWebClient(
            std::make_shared<platform::CurlWebClient>(platform::CurlWebClient::limitsOf(*settings)));
    scenes::registerAll(engine);

    if (options->headless) return runHeadless(engine, *options, seed);
#ifdef CORRE_HAS_WINDOW
    platform::sdl::WindowOptions window;
    window.automation = options->automation;
    window.stats = options->stats;
    window.screenshot = options->screenshot;
    window.assets = options->assets;
    return platform::sdl::runWindow(engine, window);
#else
    std::fprintf(stderr, "corre: this build has no window; run it with --headless\n");
    return 2;
#endif
}
