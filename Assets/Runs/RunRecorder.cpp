#include "RunRecorder.h"

#include <cmath>

#include "RunRules.h"
#include "SavedState.h"
#include "Scenes.h"
#include "ScoreProtocol.h"
#include "WorldManager.h"
#include "engine/DateTime.h"
#include "engine/Settings.h"
#include "engine/Store.h"
#include "engine/UI.h"

namespace runs {

// The replay clears exactly these keys before it sets the logged ones, so a value the run starts
// to read must be added here to be both recorded and reproduced.
const std::vector<std::string>& savedKeysOfRun() {
    static const std::vector<std::string> keys = [] {
        std::vector<std::string> out;
        for (const saved::IntKey& key :
             {saved::Vida, saved::Bebe, saved::Azul, saved::Escudo, saved::K27Plays, saved::MarlowPlays})
            out.emplace_back(key.name);
        out.emplace_back(saved::InstaName.name);
        return out;
    }();
    return keys;
}

RunRecorder::RunRecorder(engine::Engine& engine, Finished finished)
    : engine_(engine), finished_(std::move(finished)) {
    engine_.setFrameObserver(this);
}

RunRecorder::~RunRecorder() {
    // Another observer may have been installed since; that one must stay.
    if (engine_.frameObserver() == this) engine_.setFrameObserver(nullptr);
}

void RunRecorder::sceneBuilt(engine::Scene& scene) {
    recording_ = false;  // any run not finished by now was left
    if (scene.index() != scenes::kGameScene) return;
    log_ = RunLog{};
    log_.version = engine_.settings().appVersion;
    log_.rulesHash = rulesHash(scene);
    log_.seed = engine_.random().drawSeed();
    engine_.random().restart(log_.seed);
    log_.queuedDraws = engine_.random().queuedValues();
    log_.carry = engine_.time().carry();
    for (const std::string& key : savedKeysOfRun())
        if (auto value = engine_.store().raw(key)) log_.saved.push_back({key, *value});
    log_.startedAt = engine_.clock().now().toBinary();
    // A full-screen ad that still covers the game as the run begins holds its first frame too.
    if (engine_.gameTimeHeld()) log_.events.push_back({0, EventKind::Outside, {}, engine::kHoldGameTime});
    realSeconds_ = 0;
    roundedMicros_ = 0;
    recording_ = true;
}

double RunRecorder::frameBegins(double unscaledSeconds) {
    if (!recording_) return unscaledSeconds;
    realSeconds_ += unscaledSeconds;
    const std::int64_t step = kFrameTimeStepMicros;
    // Rounds the running total, not the single frame. Frames of 16667 microseconds have totals
    // 16667, 33334, 50001, rounded to 16700, 33300, 50000, so they run with 16700, 16600, 16700.
    // Time cut off by the cap stays in the difference and goes to later frames.
    const std::int64_t target = std::llround(realSeconds_ * 1e6 / step) * step;
    const std::int64_t micros = std::clamp<std::int64_t>(target - roundedMicros_, 0, kMaxFrameMicros);
    roundedMicros_ += micros;
    FrameRecord f;
    f.micros = static_cast<std::uint32_t>(micros);
    const engine::Input& input = engine_.input();
    if (input.buttonDown("Jump")) f.buttons |= kJump;
    for (int k = 0; k <= static_cast<int>(engine::Key::F11); ++k)
        if (input.keyDown(static_cast<engine::Key>(k))) f.keys |= static_cast<std::uint8_t>(1u << k);
    f.touches = static_cast<std::uint8_t>(std::min(input.touchCount(), 255));
    log_.frames.push_back(f);
    return f.seconds();
}

void RunRecorder::frameEnded() {
    if (!recording_) return;
    const WorldManager* world = WorldManager::instance.in(engine_);
    if (!world || !world->gameEnded) return;
    recording_ = false;
    RunEnd end;
    end.score = scores::truncateScore(world->runResult());
    end.name = world->playersName;
    end.startedAt = world->startGameTime;
    end.endedAt = engine_.clock().now();
    if (finished_) finished_(log_, end);
}

void RunRecorder::applicationPaused(bool paused) {
    if (!recording_) return;
    // The size is the index of the next frame, the one this event comes before.
    log_.events.push_back({static_cast<std::uint32_t>(log_.frames.size()),
                           paused ? EventKind::ApplicationPause : EventKind::ApplicationResume,
                           {},
                           0});
}

void RunRecorder::buttonClicked(const engine::Button& button) {
    if (!recording_) return;
    log_.events.push_back(
        {static_cast<std::uint32_t>(log_.frames.size()), EventKind::Click, button.object().path(), 0});
}

void RunRecorder::outsideEventDelivered(std::uint8_t kind) {
    if (!recording_ || log_.frames.empty()) return;
    // frameBegins has already added the running frame, hence the last index: with 10 frames
    // recorded this gives 9, where a pause would get 10.
    log_.events.push_back({static_cast<std::uint32_t>(log_.frames.size() - 1), EventKind::Outside, {}, kind});
}

}  // namespace runs
