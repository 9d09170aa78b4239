#pragma once
// Shared pieces of the game tests: the real scenes on an engine with an in-memory store and a fixed
// seed, frame stepping with chosen frame times, and quick access to the game's components.
//
//   Game g;                       // start scene loaded, no frame yet
//   g.store().setInt("Vida", 1);  // saved state the game scene will read
//   g.enterGame();                // loads the game scene (built, no frame of its own yet)
//   g.startRun();                 // steps until the run controller has started the run
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "BossClown.h"
#include "GameMenuManager.h"
#include "MusicManager.h"
#include "Player.h"
#include "PlayerEffects.h"
#include "Scenes.h"
#include "VoiceManager.h"
#include "WorldManager.h"
#include "engine/Ads.h"
#include "engine/Audio.h"
#include "engine/Consent.h"
#include "engine/DateTime.h"
#include "engine/Engine.h"
#include "engine/Physics.h"
#include "engine/Push.h"
#include "engine/Settings.h"
#include "engine/Store.h"
#include "engine/Web.h"
#include "platform/sim/SimAdNetwork.h"
#include "platform/sim/SimServices.h"

namespace corre_test {

// 1/64 s: every multiple of it is exact in float, so game times and distances compare exactly.
inline constexpr double kDt = 1.0 / 64;

class Game {
  public:
    static constexpr std::uint64_t kSeed = 20240611;

    // An installation that has started before: the reward box's first-start initialisation (which
    // writes the power-up and skin keys at the menu's first frame) is behind it, so the keys a test
    // sets before entering the game stay as set. Installation::Fresh starts with an empty store.
    enum class Installation { Started, Fresh };

    // Without a web client of the test's own, every web request fails at once. `setUp` runs before
    // the start scene starts (a clock, saved state from an earlier launch).
    explicit Game(std::uint64_t seed = kSeed, std::shared_ptr<engine::WebClient> web = nullptr,
                  Installation installation = Installation::Started,
                  const std::function<void(engine::Engine&)>& setUp = {})
        : eng(std::make_unique<engine::Store>(), seed) {
        eng.log().setEcho(false);
        eng.log().setCapture(true);
        eng.setSettings(engine::Settings::ofBuild());
        if (installation == Installation::Started)
            eng.store().setString("BoxTimeInit", std::to_string(eng.clock().now().toBinary()));
        if (setUp) setUp(eng);
        // The simulated ad network, holding everything until a test delivers it.
        adNetwork = std::make_shared<platform::sim::SimAdNetwork>(
            platform::sim::AdPolicy::fromSettings(eng.settings()), platform::sim::Delivery::Manual, seed);
        eng.setService<engine::ads::AdNetwork>(adNetwork);
        // The simulated consent module and push service, holding their completions likewise.
        consent = std::make_shared<platform::sim::SimConsentModule>(platform::sim::Delivery::Manual);
        eng.setService<engine::consent::ConsentModule>(consent);
        push = std::make_shared<platform::sim::SimPushService>(platform::sim::Delivery::Manual, seed);
        eng.setService<engine::push::PushService>(push);
        eng.setService<engine::WebClient>(std::move(web));
        scenes::registerAll(eng);
        eng.start(scenes::kStartScene);
    }

    engine::Engine eng;
    std::shared_ptr<platform::sim::SimAdNetwork> adNetwork;
    std::shared_ptr<platform::sim::SimConsentModule> consent;
    std::shared_ptr<platform::sim::SimPushService> push;

    platform::sim::SimAdNetwork& ads() { return *adNetwork; }

    engine::Store& store() { return eng.store(); }
    engine::Time& time() { return eng.time(); }
    void queue(const std::vector<double>& values) { eng.random().queue(values); }

    // Loads the game scene: it is built at the end of this frame and has its first frame at the next.
    void enterGame(double dt = kDt) {
        eng.loadScene(scenes::kGameScene);
        eng.frame(dt);
        if (eng.currentSceneIndex() != scenes::kGameScene)
            throw std::logic_error("the game scene did not load");
    }
    // Enters the game scene and steps until the run has started (the run's first running frame is
    // the next one).
    void startRun(double dt = kDt) {
        enterGame(dt);
        waitForStart(dt);
    }
    void waitForStart(double dt = kDt) {
        for (int i = 0; i < 1000 && !world().startGame; ++i)
            eng.frame(dt);
        if (!world().startGame) throw std::logic_error("the run did not start");
    }
    void step(int frames, double dt = kDt) {
        for (int i = 0; i < frames; ++i)
            eng.frame(dt);
    }
    void stepSeconds(double seconds, double dt = kDt) { step(static_cast<int>(seconds / dt + 0.5), dt); }

    template <class T>
    T& only() {
        auto all = eng.findAll<T>();
        if (all.empty()) throw std::logic_error("no live " + std::string(T::kClassName));
        return *all.front();
    }
    WorldManager& world() { return only<WorldManager>(); }
    Player& player() { return only<Player>(); }
    PlayerEffects& effects() { return only<PlayerEffects>(); }
    GameMenuManager& menu() { return only<GameMenuManager>(); }
    BossClown& clown() { return only<BossClown>(); }
    VoiceManager& voices() { return only<VoiceManager>(); }
    MusicManager& music() { return only<MusicManager>(); }

    engine::SceneObject& object(const std::string& path) {
        engine::SceneObject* o = eng.findObject(path);
        if (!o) throw std::logic_error("no object " + path);
        return *o;
    }
    // The source the voices play through.
    engine::AudioSource& voiceSource() { return *voices().object().getComponent<engine::AudioSource>(); }
    std::string voiceClip() {
        const engine::AudioClip* clip = voiceSource().clip;
        return clip ? clip->name : "";
    }

    // Keeps the obstacle field from spawning on its own, so that only the obstacles a test places
    // reach the character.
    void noSpawns() { world().spawnRate = 1e9f; }
    // Builds obstacle template `index` ([ground 1, ground 2, air, coin]) at a position and hands it
    // to the field, as a spawn would.
    engine::SceneObject& place(int index, engine::Vec3 at) {
        WorldManager& w = world();
        engine::SceneObject& o = eng.instantiate(*w.obstacles.at(static_cast<std::size_t>(index)), at);
        w.gameObtacles.emplace_back(&o);
        return o;
    }
    engine::SceneObject& placeAtPlayer(int index) { return place(index, player().object().position()); }

    // The player's own answer to "am I on the ground", as the inspection interface gives it.
    bool grounded() {
        engine::FieldTable t;
        player().describe(t);
        return t.findField("grounded")->get().get<bool>();
    }
    float playerVelocityY() { return player().rb->velocity().y; }
};

// Names the cases of a parameterised test after their `name` member.
struct CaseName {
    template <class P>
    std::string operator()(const ::testing::TestParamInfo<P>& param) const {
        return param.param.name;
    }
};

// Counts the raises of an event. The count is shared with the handler, so the event may outlive
// the counter and the counter the event.
class RaiseCounter {
  public:
    explicit RaiseCounter(engine::Event<>& event) {
        event.subscribe(count_.get(), [count = count_] { ++*count; }).release();
    }
    int count() const { return *count_; }

  private:
    std::shared_ptr<int> count_ = std::make_shared<int>(0);
};

}  // namespace corre_test
