#include "RunReplay.h"

#include <chrono>
#include <memory>

#include "RunRecorder.h"
#include "RunRules.h"
#include "Scenes.h"
#include "ScoreProtocol.h"
#include "WorldManager.h"
#include "engine/Ads.h"
#include "engine/DateTime.h"
#include "engine/Engine.h"
#include "engine/Settings.h"
#include "engine/Store.h"
#include "engine/UI.h"

namespace runs {

const char* toString(ReplayEnd end) {
    switch (end) {
        case ReplayEnd::Death:
            return "death";
        case ReplayEnd::Early:
            return "early";
        case ReplayEnd::LogEnded:
            return "incomplete";
        case ReplayEnd::Budget:
            return "budget";
    }
    return "?";
}

namespace {

// Puts the log's start in place when the game scene has been built, before its creation hooks.
class StartFromLog : public engine::FrameObserver {
  public:
    // Both references are kept, so the engine and the log must outlive this object.
    StartFromLog(engine::Engine& engine, const RunLog& log) : engine_(engine), log_(log) {}
    void sceneBuilt(engine::Scene& scene) override {
        // Only the first build of the game scene takes the log's start; a later rebuild must not
        // rewind the seed and time.
        if (scene.index() != scenes::kGameScene || built_) return;
        built_ = true;
        // Taken at the same point as in the recorder, before creation hooks can change the scene,
        // so that the two hashes are comparable.
        rulesHash = runs::rulesHash(scene);
        engine_.random().reseed(log_.seed);
        engine_.random().queue(log_.queuedDraws);
        engine_.time().restore(log_.carry);
        engine::Store& store = engine_.store();
        // Cleared first, because the start scene has run by now and may have written some of them;
        // a key missing from the log must be missing here too.
        for (const std::string& key : savedKeysOfRun())
            store.remove(key);
        for (const SavedValue& s : log_.saved) {
            if (const auto* i = std::get_if<std::int32_t>(&s.value)) {
                store.setInt(s.key, *i);
            } else {
                store.setString(s.key, std::get<std::string>(s.value));
            }
        }
    }
    bool built() const { return built_; }
    // Empty until the game scene has been built.
    std::string rulesHash;

  private:
    engine::Engine& engine_;
    const RunLog& log_;
    bool built_ = false;
};

// The advertising network of a replay: nothing the replayed scenes ask of it ever completes, so no
// advertisement outcome reaches the run except the outside events of its log. It counts the rewarded
// loads the run asked for.
class ReplayAdNetwork : public engine::ads::AdNetwork {
  public:
    class Banner : public engine::ads::BannerView {
      public:
        explicit Banner(engine::ads::BannerPosition position) : position_(position) {}
        void loadAd(const engine::ads::AdRequest&) override {}
        void destroy() override {}
        engine::ads::BannerPosition position() const override { return position_; }
        bool loaded() const override { return false; }

      private:
        engine::ads::BannerPosition position_;
    };
    void initialize(std::function<void()> onComplete) override {
        // Initialization is the one request that is answered, and at once, within the call.
        if (onComplete) onComplete();
    }
    std::shared_ptr<engine::ads::BannerView> createBannerView(const std::string&, engine::ads::AdSize,
                                                              engine::ads::BannerPosition position) override {
        return std::make_shared<Banner>(position);
    }
    void loadRewarded(const std::string&, const engine::ads::AdRequest&,
                      engine::ads::RewardedLoadCallback) override {
        // The callback is dropped uncalled; the reward, if the run got one, comes from the log as
        // an outside event.
        ++rewardedLoads;
    }
    void loadInterstitial(const std::string&, const engine::ads::AdRequest&,
                          engine::ads::InterstitialLoadCallback) override {}
    int rewardedLoads = 0;
};

void deliver(engine::Engine& engine, const RunEvent& e) {
    switch (e.kind) {
        case EventKind::ApplicationPause:
            engine.applicationPause(true);
            break;
        case EventKind::ApplicationResume:
            engine.applicationPause(false);
            break;
        case EventKind::Click:
            // A path that names no object, or one without a button, is skipped quietly, and the
            // replay goes on without that click.
            if (engine::SceneObject* o = engine.findObject(e.button))
                if (auto* button = o->getComponent<engine::Button>()) button->click();
            break;
        case EventKind::Outside:
            if (engine.hasOutsideEventHandler(e.outside)) engine.replayOutsideEvent(e.outside);
            break;
    }
}

}  // namespace

struct ReplayEngine::Parts {
    engine::Engine engine{std::make_unique<engine::Store>()};
    std::shared_ptr<ReplayAdNetwork> ads = std::make_shared<ReplayAdNetwork>();
    std::unique_ptr<StartFromLog> start;
};

ReplayEngine::ReplayEngine(const RunLog& log, const engine::Settings& settings)
    : log_(log), parts_(std::make_unique<Parts>()) {
    engine::Engine& engine = parts_->engine;
    engine.setSettings(settings);
    engine.setReplaying(true);
    engine.setService<engine::ads::AdNetwork>(parts_->ads);
    engine.log().setEcho(false);
    engine.clock().set(engine::DateTime::fromBinary(log.startedAt));
    engine.clock().setFollowsFrames(true);
    scenes::registerAll(engine);
    parts_->start = std::make_unique<StartFromLog>(engine, log);
    engine.setFrameObserver(parts_->start.get());
    engine.start(scenes::kStartScene);
    engine.loadScene(scenes::kGameScene);
    engine.frame(0);
}

ReplayEngine::~ReplayEngine() {
    parts_->engine.setFrameObserver(nullptr);
}

std::size_t ReplayEngine::frameCount() const {
    return log_.frames.size();
}

double ReplayEngine::frameSeconds(std::size_t k) const {
    return log_.frames[k].seconds();
}

engine::Engine& ReplayEngine::engine() {
    return parts_->engine;
}

bool ReplayEngine::step() {
    if (next_ >= log_.frames.size()) return false;
    if (ended_) {
        early_ = true;
        return false;
    }
    engine::Engine& engine = parts_->engine;
    while (nextEvent_ < log_.events.size() && log_.events[nextEvent_].frame == next_)
        deliver(engine, log_.events[nextEvent_++]);
    const FrameRecord& f = log_.frames[next_];
    engine::Input& input = engine.input();
    input.setTouchCount(f.touches);
    if (f.buttons & kJump) input.pressButton("Jump");
    for (int key = 0; key <= static_cast<int>(engine::Key::F11); ++key)
        if (f.keys & (1u << key)) input.pressKey(static_cast<engine::Key>(key));
    if (started_) runSeconds_ += f.seconds();
    engine.frame(f.seconds());
    ++next_;
    if (const WorldManager* world = WorldManager::instance.in(engine)) {
        started_ = started_ || world->startGame;
        ended_ = world->gameEnded;
    }
    return true;
}

ReplayResult ReplayEngine::result(bool budget) const {
    ReplayResult result;
    result.rulesHash = parts_->start->rulesHash;
    result.frames = next_;
    result.runSeconds = runSeconds_;
    result.end = budget   ? ReplayEnd::Budget
                 : early_ ? ReplayEnd::Early
                 : ended_ ? ReplayEnd::Death
                          : ReplayEnd::LogEnded;
    if (const WorldManager* world = WorldManager::instance.in(parts_->engine)) {
        result.result = world->runResult();
        result.score = scores::truncateScore(result.result);
        result.gameTime = world->gameTime;
        result.name = world->playersName;
    }
    result.rewardedAdLoads = parts_->ads->rewardedLoads;
    return result;
}

namespace {

ReplayResult replayHere(const RunLog& log, const engine::Settings& settings, double budgetSeconds) {
    const auto began = std::chrono::steady_clock::now();
    ReplayEngine replaying(log, settings);
    while (true) {
        if ((replaying.position() & 255) == 255 &&
            std::chrono::duration<double>(std::chrono::steady_clock::now() - began).count() >= budgetSeconds)
            return replaying.result(true);
        if (!replaying.step()) return replaying.result();
    }
}

}  // namespace

ReplayResult replay(const RunLog& log, const engine::Settings& settings, double budgetSeconds) {
    // The replay's engine keeps its own singletons, so it runs on the caller's thread even when
    // that thread runs a game of its own.
    return replayHere(log, settings, budgetSeconds);
}

}  // namespace runs
