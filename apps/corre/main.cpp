// corre: parses the options, picks the backends (saved state, window or headless driver), wires
// them to the engine and runs.
#include <chrono>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <iterator>

#include "Headless.h"
#include "Options.h"
#include "RunRecorder.h"
#include "Scenes.h"
#include "ScoreAPI.h"
#include "Watch.h"
#include "engine/Ads.h"
#include "engine/Consent.h"
#include "engine/DateTime.h"
#include "engine/Engine.h"
#include "engine/Notifications.h"
#include "engine/Push.h"
#include "engine/RunLogOutbox.h"
#include "engine/RuntimePictures.h"
#include "engine/Settings.h"
#include "engine/Web.h"
#include "platform/curl/CurlWebClient.h"
#include "platform/runs/PendingRunLogFiles.h"
#include "platform/runs/RunLogFiles.h"
#include "platform/sim/SimAdNetwork.h"
#include "platform/sim/SimServices.h"
#include "platform/sqlite/SavedState.h"
#ifdef CORRE_HAS_WINDOW
#include "platform/desktop/DbusNotifications.h"
#include "platform/sdl/PictureDecoder.h"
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
    auto settings = options->settings
                        ? engine::Settings::load(*options->settings, settingsError)
                        : engine::Settings::load(engine::Settings::defaultFile(), settingsError);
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
    if (options->replayRun) return runReplayRun(*options->replayRun, *settings);
    if (options->watch && options->headless) return runWatch(*options->watch, *settings);
    if (options->watch) {
        WatchWindowRequest request;
        request.assets = options->assets;
        request.screenshot = options->screenshot;
        request.moments = options->watchAt;
        return runWatchInWindow(*options->watch, *settings, request);
    }

    const std::uint64_t seed =
        options->seedGiven
            ? options->seed
            : static_cast<std::uint64_t>(std::chrono::steady_clock::now().time_since_epoch().count());
    engine::Engine engine(nullptr, seed);
    engine.setSettings(*settings);
    // The simulated ad network: held until asked in automation sessions (recorded ones too, as
    // their replays hold it), on its own when playing, and watched by the player in the window.
    // Everywhere but in the window's play, automatic delivery keeps in step with the frames, so that
    // a session, its replay and a headless run with a seed come out the same every time.
    const bool session = options->automation || options->record.has_value();
    auto ads = std::make_shared<platform::sim::SimAdNetwork>(
        platform::sim::AdPolicy::fromSettings(*settings),
        session ? platform::sim::Delivery::Manual : platform::sim::Delivery::Auto, seed);
    const bool played = !options->headless && !session;
    ads->setInteractive(played);
    ads->setLockstep(!played);
    engine.setService<engine::ads::AdNetwork>(ads);
    // The simulated consent module and push service, held like the ads in sessions; in the
    // window the player answers the consent form.
    const auto servicesDelivery = session ? platform::sim::Delivery::Manual : platform::sim::Delivery::Auto;
    auto consent = std::make_shared<platform::sim::SimConsentModule>(servicesDelivery);
    consent->setInteractive(played);
    // In the window's play the simulated device is the build's test device, which the game's
    // consent request names, so a first start asks for consent; sessions and headless runs play on
    // another device unless a session asks (the consent op's testDevice).
    if (played) consent->setDevice(settings->consentTestDevice);
    engine.setService<engine::consent::ConsentModule>(consent);
    engine.setService<engine::push::PushService>(
        std::make_shared<platform::sim::SimPushService>(servicesDelivery, seed));
    std::unique_ptr<platform::RunLogFiles> runFiles;
    if (!options->memoryStore) {
        std::optional<std::filesystem::path> dir;
        if (options->dataDir) dir = *options->dataDir;
        auto opened = platform::openSavedState(dir, engine.log());
        // Run logs live beside the saved state; a saved state in memory keeps none.
        if (opened.persistent)
            runFiles = std::make_unique<platform::RunLogFiles>(
                opened.file.parent_path() / platform::kRunLogFolder,
                static_cast<std::size_t>(settings->runLogsKept), engine.log());
        // So do the logs waiting to be sent to the score service.
        if (opened.persistent)
            engine.setService<engine::RunLogOutbox>(std::make_shared<platform::PendingRunLogFiles>(
                opened.file.parent_path() / platform::kPendingRunLogFolder,
                static_cast<std::size_t>(settings->pendingRunLogsKept), engine.log()));
        // The consent module keeps the player's answer in a file of its own beside the saved state.
        if (opened.persistent)
            consent->keepAnswerIn(opened.file.parent_path() / platform::sim::kConsentAnswerFile);
        engine.setStore(std::move(opened.store));
    } else {
        engine.log().info("saved state: in memory only (--memory-store)");
    }
    // A game played in the window talks to the score service; automation sessions (with or without
    // the window) and headless runs only when given one with --score-service, so that they stay off
    // the network unless asked (without it every request fails at once).
    if (options->scoreService || (!options->headless && !options->automation))
        engine.setService<engine::WebClient>(
            std::make_shared<platform::CurlWebClient>(platform::CurlWebClient::limitsOf(*settings)));
    scenes::registerAll(engine);
    // Every run of the game scene is recorded; a finished one is kept in runs/.
    runs::RunRecorder recorder(engine, [&](const runs::RunLog& log, const runs::RunEnd& end) {
        // A run ended before its start sequence has no start time of its own: the scene's start stands in.
        const engine::DateTime started =
            end.startedAt.toBinary() != 0 ? end.startedAt : engine::DateTime::fromBinary(log.startedAt);
        const std::string bytes = runs::encode(log);
        // The score service replays the log to verify the run's score.
        if (ScoreAPI* api = ScoreAPI::instance.in(engine))
            api->UploadRunLog(bytes, end.score, end.name, end.startedAt, end.endedAt);
        if (runFiles) runFiles->save(bytes, started, end.score);
    });
#ifdef CORRE_HAS_WINDOW
    // Leaderboard pictures decode with SDL's image library, headless too.
    engine.setService<engine::PictureDecoder>(std::make_shared<platform::sdl::SdlPictureDecoder>());
#endif

    if (options->headless) return runHeadless(engine, *options, seed);
#ifdef CORRE_HAS_WINDOW
    // The desktop's notification service shows the local notifications of a window run.
    platform::desktop::DbusNotifications notifications;
    if (!notifications.lastError().empty()) engine.log().info("notifications: " + notifications.lastError());
    engine.service<engine::LocalNotifications>().setService(&notifications);
    platform::sdl::WindowOptions window;
    window.automation = options->automation;
    window.stats = options->stats;
    window.screenshot = options->screenshot;
    window.assets = options->assets;
    // A leaderboard row's "Ver" hands its run to the window's watch screen.
    window.makePlayback = [&settings](std::string bytes, std::string& message) {
        return makeWatchPlayback(std::move(bytes), *settings, message);
    };
    // The menu's "Mi última": the newest log kept in runs/.
    window.lastRunLog = [&runFiles]() -> std::optional<std::string> {
        if (!runFiles) return std::nullopt;
        const auto files = runFiles->list();
        if (files.empty()) return std::nullopt;
        std::ifstream in(files.back(), std::ios::binary);
        if (!in) return std::nullopt;
        return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    };
    const int code = platform::sdl::runWindow(engine, window);
    engine.service<engine::LocalNotifications>().setService(nullptr);
    return code;
#else
    std::fprintf(stderr, "corre: this build has no window; run it with --headless\n");
    return 2;
#endif
}
