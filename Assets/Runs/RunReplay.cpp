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
    StartFromLog(engine::Engine& engine, const RunLog& log) : engine_(engine), log_(log) {}
    void sceneBuilt(engine::Scene& scene) override {
        if (scene.index() != scenes::kGameScene || built_) return;
        built_ = true;
        rulesHash = runs::rulesHash(scene);
        engine_.random().reseed(log_.seed);
        engine_.random().queue(log_.queuedDraws);
        engine_.time().restore(log_.carry);
        engine::Store& store = engine_.store();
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
        if (onComplete) onComplete();
    }
    std::shared_ptr<engine::ads::BannerView> createBannerView(const std::string&, engine::ads::AdSize,
                                                              engine::ads::BannerPosition position) override {
        return std::make_shared<Banner>(position);
    }
    void loadRewarded(const std::string&, const engine::ads::AdRequest&,
                      engine::ads::RewardedLoadCallback) override {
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
            if (engine::SceneObject* o = engine.findObject(e.button))
                if (auto* button = o->getComponent<engine::Button>()) button->click();
            break;
        case EventKind::Outside:
            if (engine.hasOutsideEventHandler(e.outside)) engine.replayOutsideEvent(e.outside);
            break;
    }
}

}  // namespace

namespace {

ReplayResult replayHere(const RunLog& log, const engine::Settings& settings, double budgetSeconds) {
    const auto began = std::chrono::steady_clock::now();
    engine::Engine engine(std::make_unique<engine::Store>());
    engine.setSettings(settings);
    engine.setReplaying(true);
    auto ads = std::make_shared<ReplayAdNetwork>();
    engine.setService<engine::ads::AdNetwork>(ads);
    engine.log().setEcho(false);
    engine.clock().set(engine::DateTime::fromBinary(log.startedAt));
    engine.clock().setFollowsFrames(true);
    scenes::registerAll(engine);
    StartFromLog start(engine, log);
    engine.setFrameObserver(&start);
    engine.start(scenes::kStartScene);
    engine.loadScene(scenes::kGameScene);
    engine.frame(0);

    ReplayResult result;
    result.rulesHash = start.rulesHash;
    std::size_t nextEvent = 0;
    bool started = false;
    bool ended = false;
    for (std::size_t k = 0; k < log.frames.size(); ++k) {
        if ((k & 255) == 255 &&
            std::chrono::duration<double>(std::chrono::steady_clock::now() - began).count() >=
                budgetSeconds) {
            result.end = ReplayEnd::Budget;
            break;
        }
        if (ended) {
            result.end = ReplayEnd::Early;
            break;
        }
        while (nextEvent < log.events.size() && log.events[nextEvent].frame == k)
            deliver(engine, log.events[nextEvent++]);
        const FrameRecord& f = log.frames[k];
        engine::Input& input = engine.input();
        input.setTouchCount(f.touches);
        if (f.buttons & kJump) input.pressButton("Jump");
        for (int key = 0; key <= static_cast<int>(engine::Key::F11); ++key)
            if (f.keys & (1u << key)) input.pressKey(static_cast<engine::Key>(key));
        if (started) result.runSeconds += f.seconds();
        engine.frame(f.seconds());
        ++result.frames;
        const WorldManager* world = WorldManager::instance.in(engine);
        if (!world) continue;
        started = started || world->startGame;
        ended = world->gameEnded;
    }
    if (ended && result.end != ReplayEnd::Budget && result.end != ReplayEnd::Early)
        result.end = ReplayEnd::Death;
    if (const WorldManager* world = WorldManager::instance.in(engine)) {
        result.result = world->runResult();
        result.score = scores::truncateScore(result.result);
        result.gameTime = world->gameTime;
        result.name = world->playersName;
    }
    result.rewardedAdLoads = ads->rewardedLoads;
    engine.setFrameObserver(nullptr);
    return result;
}

}  // namespace

ReplayResult replay(const RunLog& log, const engine::Settings& settings, double budgetSeconds) {
    // The replay's engine keeps its own singletons, so it runs on the caller's thread even when
    // that thread runs a game of its own.
    return replayHere(log, settings, budgetSeconds);
}

}  // namespace runs
