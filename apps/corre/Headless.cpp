#include "Headless.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iostream>
#include <iterator>
#include <limits>
#include <memory>
#include <optional>
#include <stdexcept>
#include <vector>

#include "Player.h"
#include "RunLog.h"
#include "RunRecorder.h"
#include "RunReplay.h"
#include "SavedState.h"
#include "Scenes.h"
#include "WorldManager.h"
#include "engine/Ads.h"
#include "engine/Consent.h"
#include "engine/DateTime.h"
#include "engine/Engine.h"
#include "engine/Push.h"
#include "engine/Settings.h"
#include "engine/Store.h"
#include "platform/automation/Automation.h"
#include "platform/automation/Recording.h"
#include "platform/sim/AdsAutomation.h"
#include "platform/sim/ServicesAutomation.h"
#include "platform/sim/SimAdNetwork.h"
#include "platform/sim/SimServices.h"

namespace {

// Every key of the game's saved state (SavedState.h): a recording keeps the ones that are set when
// it begins, so that its replays start from the same power-ups, skins and settings.
std::vector<std::string> savedStateKeys() {
    std::vector<std::string> keys;
    for (const saved::IntKey& key : {saved::NextReward, saved::Vida, saved::Bebe, saved::Azul, saved::Escudo,
                                     saved::K27Plays, saved::MarlowPlays, saved::Audio, saved::Music,
                                     saved::Partidas, saved::PersonalRecord, saved::HighScore})
        keys.emplace_back(key.name);
    for (const saved::StringKey& key : {saved::BoxTimeInit, saved::InstaName, saved::RankingText})
        keys.emplace_back(key.name);
    for (int i = 0; i < saved::ScoreSlotCount; ++i)
        keys.push_back(saved::scoreSlot(i));
    return keys;
}

// The state a recorded session begins in. The date-time clock is fixed at the moment the recording
// begins (whole seconds), so that the session and its replays see the same dates; "clock" moves it.
automation::RecordingStart beginRecording(engine::Engine& engine, std::uint64_t seed) {
    automation::RecordingStart start;
    start.seed = seed;
    const std::string now = engine.clock().now().format();
    engine.clock().set(*engine::DateTime::parse(now));
    engine.clock().setFollowsFrames(true);
    start.clock = now;
    for (const std::string& key : savedStateKeys())
        if (auto value = engine.store().raw(key)) start.store[key] = *value;
    return start;
}

int recordSession(engine::Engine& engine, const std::string& file, std::uint64_t seed) {
    std::ofstream out(file, std::ios::out | std::ios::trunc);
    if (!out) {
        std::fprintf(stderr, "corre: cannot write the recording '%s': %s\n", file.c_str(),
                     std::strerror(errno));
        return 2;
    }
    automation::RecordingWriter writer(out, beginRecording(engine, seed));
    engine.start(scenes::kStartScene);
    automation::Driver driver(engine);
    platform::sim::addAdsOp(driver, engine);
    platform::sim::addServiceOps(driver, engine);
    bool failed = !writer.good();
    driver.setRecorder([&](const automation::Json& command, std::uint64_t frame) {
        writer.write(command, frame);
        if (!writer.good() && !failed) {
            failed = true;
            engine.log().error("the recording '" + file + "' could not be written: it is incomplete");
        }
    });
    driver.runLoop(std::cin, std::cout);
    writer.finish();
    if (!writer.good() && !failed) {
        failed = true;
        engine.log().error("the recording '" + file + "' could not be written: it is incomplete");
    }
    return failed ? 1 : 0;
}

// Follows the last run a replay plays: its shown score and whether its character died.
struct RunWatch {
    std::uint64_t runObject = 0;
    std::optional<int> score;
    bool died = false;

    void observe() {
        const WorldManager* world = WorldManager::instance.get();
        if (!world) return;
        if (world->object().id() != runObject) {
            runObject = world->object().id();
            died = false;
        }
        score = WorldManager::roundedScore(world->runResult());
        if (const Player* player = world->player.get(); player && player->isDead) died = true;
    }
};

}  // namespace

int runHeadless(engine::Engine& engine, const Options& options, std::uint64_t seed) {
    if (options.record) return recordSession(engine, *options.record, seed);
    // Headless time moves only through frames, and so does the date-time clock (unless fixed already).
    if (!engine.clock().isFixed()) engine.clock().set(engine.clock().now());
    engine.clock().setFollowsFrames(true);
    engine.start(scenes::kStartScene);
    if (options.automation) {
        automation::Driver driver(engine);
        platform::sim::addAdsOp(driver, engine);
        platform::sim::addServiceOps(driver, engine);
        return driver.runLoop(std::cin, std::cout);
    }
    const int frames = options.frames.value_or(0);
    for (int i = 0; i < frames; ++i)
        engine.frame(1.0 / 60.0);
    return 0;
}

int runReplay(const std::string& file, const engine::Settings& settings) {
    std::ifstream in(file);
    if (!in) {
        std::fprintf(stderr, "corre: cannot read the recording '%s': %s\n", file.c_str(),
                     std::strerror(errno));
        return 2;
    }
    automation::Recording recording;
    try {
        recording = automation::parseRecording(in);
    } catch (const std::runtime_error& e) {
        std::fprintf(stderr, "corre: %s: %s\n", file.c_str(), e.what());
        return 2;
    }

    engine::Engine engine(std::make_unique<engine::Store>(), recording.start.seed);
    engine.setSettings(settings);
    // Replays hold the ads until the recorded "ads" commands deliver them, as the session did, and
    // deliver automatically in step with the frames when the session turned to that.
    auto ads =
        std::make_shared<platform::sim::SimAdNetwork>(platform::sim::AdPolicy::fromSettings(settings),
                                                      platform::sim::Delivery::Manual, recording.start.seed);
    ads->setLockstep(true);
    engine.setService<engine::ads::AdNetwork>(ads);
    engine.setService<engine::consent::ConsentModule>(
        std::make_shared<platform::sim::SimConsentModule>(platform::sim::Delivery::Manual));
    engine.setService<engine::push::PushService>(std::make_shared<platform::sim::SimPushService>(
        platform::sim::Delivery::Manual, recording.start.seed));
    engine.log().info("saved state: in memory only (replay)");
    automation::applyStart(engine, recording.start);
    engine.clock().setFollowsFrames(true);
    scenes::registerAll(engine);
    // The recorded session ran with a run recorder, which seeds each run and rounds its frame
    // times: the replay runs with one too, so that it runs the same frames.
    runs::RunRecorder recorder(engine, nullptr);
    engine.start(scenes::kStartScene);

    automation::Driver driver(engine);
    platform::sim::addAdsOp(driver, engine);
    platform::sim::addServiceOps(driver, engine);
    engine.log().setCapture(false);  // nothing reads the lines of a replay: they go to standard error only
    RunWatch watch;
    driver.setFrameRunner([&](double dt) {
        engine.frame(dt);
        watch.observe();
    });
    try {
        automation::playBack(driver, engine, recording, [&] { watch.observe(); });
    } catch (const std::runtime_error& e) {
        std::fprintf(stderr, "corre: %s: %s\n", file.c_str(), e.what());
        return 2;
    }
    watch.observe();

    nlohmann::ordered_json result;
    result["score"] = watch.score ? nlohmann::ordered_json(*watch.score) : nlohmann::ordered_json(nullptr);
    result["frames"] = engine.time().frameCount();
    result["end"] = watch.died ? "death" : "stopped";
    std::cout << result.dump() << std::endl;
    return 0;
}

int runReplayRun(const std::string& file, const engine::Settings& settings) {
    std::ifstream in(file, std::ios::binary);
    if (!in) {
        std::fprintf(stderr, "corre: cannot read the run log '%s': %s\n", file.c_str(), std::strerror(errno));
        return 2;
    }
    const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::string error;
    const auto log = runs::decode(bytes, std::numeric_limits<std::size_t>::max(), error);
    if (!log) {
        std::fprintf(stderr, "corre: %s: %s\n", file.c_str(), error.c_str());
        return 2;
    }
    if (log->version != settings.appVersion) {
        std::fprintf(stderr, "corre: %s: the run log is of version %s, this game is %s\n", file.c_str(),
                     log->version.c_str(), settings.appVersion.c_str());
        return 2;
    }
    const runs::ReplayResult r = runs::replay(*log, settings, std::numeric_limits<double>::infinity());
    nlohmann::ordered_json result;
    result["score"] = r.score;
    result["frames"] = r.frames;
    result["gameTime"] = r.gameTime;
    result["end"] = runs::toString(r.end);
    if (r.rulesHash != log->rulesHash) result["rules"] = "differ";
    std::cout << result.dump() << std::endl;
    return 0;
}
