// The cost of a game frame against the physics it stands on.
//
//   BM_GameFrame  one frame of the game scene at 60 frames a second: everything the headless game
//                 runs (physics, obstacle field, player, backdrop, animations, voices, panels),
//                 driven by a simple autoplayer. A run that ends in a hit restarts the scene.
//   BM_GameHour   a whole hour of game (216,000 frames) from the start scene on, as above.
//   BM_BareWorld  one frame of a bare physics world with the same bodies: a static floor, the
//                 character's dynamic box jumping at the rhythm the autoplayer jumps in an hour of
//                 game, and as many static trigger boxes as the game has live obstacles on average,
//                 moved by SetTransform before every step; 0.02 s steps fed by 1/60 s frames.
//                 With refresh:1 every step is followed by a step of no time, as the engine's
//                 physics world does to bring contacts up to date with the step's movement.
// CPU times are of the whole process (every thread), so work handed to another thread would count.
#include <benchmark/benchmark.h>
#include <box2d/box2d.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "Obstacle.h"
#include "Player.h"
#include "Scenes.h"
#include "WorldManager.h"
#include "engine/Engine.h"
#include "engine/Physics.h"
#include "engine/Store.h"

namespace {

constexpr double kFrame = 1.0 / 60;
constexpr int kFramesPerHour = 216000;
constexpr std::uint64_t kSeed = 20240611;

ObstacleType typeOf(const engine::SceneObject& o) {
    const Obstacle* kind = o.getComponent<Obstacle>();
    return kind ? kind->obstacleType : ObstacleType::Ground;
}

// A player that jumps over ground obstacles and stays low under air ones. Before each frame it looks
// at the nearest obstacle ahead (coins aside); when that is on the ground, it takes the group it
// starts (a double counts as one) and presses "Jump" once the middle of the group is kLead seconds
// away at the current speed: the character is then at the top of its jump as the group passes under.
class Autoplayer {
  public:
    static constexpr float kLead = 0.5f;
    // Ground obstacles closer than this to each other are cleared by one jump.
    static constexpr float kGroupGap = 3.f;

    void beforeFrame(engine::Engine& engine, WorldManager& world, const Player& player) {
        if (!world.startGame) return;
        std::vector<engine::SceneObject*> ahead = world.GetClosestObstacles();
        std::sort(ahead.begin(), ahead.end(), [](engine::SceneObject* a, engine::SceneObject* b) {
            return a->position().x < b->position().x;
        });
        auto it = std::find_if(ahead.begin(), ahead.end(),
                               [](engine::SceneObject* o) { return typeOf(*o) != ObstacleType::Reward; });
        if (it == ahead.end() || typeOf(**it) != ObstacleType::Ground) return;
        const float first = (*it)->position().x;
        float last = first;
        for (++it; it != ahead.end(); ++it) {
            const ObstacleType type = typeOf(**it);
            if (type == ObstacleType::Reward) continue;
            if (type != ObstacleType::Ground || (*it)->position().x - last > kGroupGap) break;
            last = (*it)->position().x;
        }
        const float distance = 0.5f * (first + last) - player.object().position().x;
        if (distance <= kLead * world.groundObstacleVelocity) engine.input().pressButton("Jump");
    }
};

// What an hour of autoplayed game looked like, for the bare world to copy.
struct Profile {
    double meanLiveObstacles = 0;
    double jumpsPerSecond = 0;
};
std::optional<Profile> hourProfile;

// The game from its start scene, with the autoplayer at the controls.
class Session {
  public:
    Session() : engine_(std::make_unique<engine::Store>(), kSeed) {
        engine_.log().setEcho(false);
        scenes::registerAll(engine_);
        engine_.start(scenes::kStartScene);
        engine_.frame(kFrame);
        engine_.loadScene(scenes::kGameScene);
        engine_.frame(kFrame);
    }

    void frame() {
        WorldManager* world = WorldManager::instance.get();
        Player* player = world ? world->player.get() : nullptr;
        if (world && player) {
            if (world->isLifeAddUsed || player->isDead) {
                // Hit: the game would offer a second chance; the autoplayer starts over instead.
                runSeconds_.push_back(world->gameTime);
                engine_.time().setTimeScale(1);
                engine_.loadScene(scenes::kGameScene);
            } else {
                autoplayer_.beforeFrame(engine_, *world, *player);
            }
        }
        engine_.frame(kFrame);
        ++frames_;
        if ((world = WorldManager::instance.get()) && (player = world->player.get())) {
            for (const auto& o : world->gameObtacles)
                liveObstacleFrames_ += o ? 1 : 0;
            const engine::RigidBody2D* body = player->rb.get();
            const bool rising = body && body->velocity().y >= player->jumpForce;
            if (rising && !rising_) ++jumps_;
            rising_ = rising;
        }
    }

    std::int64_t frames() const { return frames_; }
    double meanLiveObstacles() const {
        return frames_ ? static_cast<double>(liveObstacleFrames_) / frames_ : 0;
    }
    double jumpsPerSecond() const { return frames_ ? jumps_ / (frames_ * kFrame) : 0; }
    // Runs that ended in a hit, and how long the shortest and the longest of them lasted.
    std::size_t hits() const { return runSeconds_.size(); }
    double shortestRun() const {
        return runSeconds_.empty() ? 0 : *std::min_element(runSeconds_.begin(), runSeconds_.end());
    }
    double longestRun() const {
        return runSeconds_.empty() ? 0 : *std::max_element(runSeconds_.begin(), runSeconds_.end());
    }
    float speed() const {
        const WorldManager* world = WorldManager::instance.get();
        return world ? world->groundObstacleVelocity : 0;
    }

  private:
    engine::Engine engine_;
    Autoplayer autoplayer_;
    std::int64_t frames_ = 0;
    std::int64_t liveObstacleFrames_ = 0;
    std::int64_t jumps_ = 0;
    bool rising_ = false;
    std::vector<float> runSeconds_;
};

void report(benchmark::State& state, const Session& s, double framesDone) {
    state.counters["frames_per_second"] = benchmark::Counter(framesDone, benchmark::Counter::kIsRate);
    state.counters["live_obstacles"] = s.meanLiveObstacles();
    state.counters["jumps_per_s"] = s.jumpsPerSecond();
    state.counters["hits"] = static_cast<double>(s.hits());
    state.counters["shortest_run_s"] = s.shortestRun();
    state.counters["longest_run_s"] = s.longestRun();
    state.counters["speed"] = s.speed();
}

Profile profileOf(const Session& s) {
    return {s.meanLiveObstacles(), s.jumpsPerSecond()};
}

void BM_GameFrame(benchmark::State& state) {
    Session session;
    for (auto _ : state)
        session.frame();
    report(state, session, static_cast<double>(state.iterations()));
    state.counters["game_minutes"] = session.frames() * kFrame / 60;
}
BENCHMARK(BM_GameFrame)->MeasureProcessCPUTime();

void BM_GameHour(benchmark::State& state) {
    std::optional<Session> last;
    for (auto _ : state) {
        last.emplace();
        for (int i = 0; i < kFramesPerHour; ++i)
            last->frame();
    }
    report(state, *last, static_cast<double>(state.iterations()) * kFramesPerHour);
    hourProfile = profileOf(*last);
}
BENCHMARK(BM_GameHour)->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime();

// ---------------------------------------------------------------------------------------------
// The bare world. Sizes and places as in the game scene: the floor's top at y = 0, the character
// (0.7 x 1.5, mass 1) standing on it at x = -8, ground obstacles' trigger boxes 0.7 x 0.8 on the
// ground line, entering at x = 15 and leaving at x = -15.
class BareWorld {
  public:
    BareWorld(int obstacles, double jumpsPerSecond, bool refreshContacts)
        : refreshContacts_(refreshContacts),
          jumpEvery_(jumpsPerSecond > 0 ? static_cast<int>(std::lround(60 / jumpsPerSecond)) : 0) {
        world_.SetAllowSleeping(false);
        b2BodyDef floorDef;
        b2Body* floor = world_.CreateBody(&floorDef);
        b2PolygonShape floorBox;
        floorBox.SetAsBox(40, 1, b2Vec2(0, -1), 0);
        floor->CreateFixture(&floorBox, 1);

        b2BodyDef playerDef;
        playerDef.type = b2_dynamicBody;
        playerDef.position.Set(-8, 0);
        playerDef.fixedRotation = true;
        player_ = world_.CreateBody(&playerDef);
        b2PolygonShape playerBox;
        playerBox.SetAsBox(0.35f, 0.75f, b2Vec2(0, 0.75f), 0);
        player_->CreateFixture(&playerBox, 1);
        b2MassData mass;
        player_->GetMassData(&mass);
        mass.I *= 1 / mass.mass;
        mass.mass = 1;
        player_->SetMassData(&mass);

        for (int i = 0; i < obstacles; ++i) {
            b2BodyDef def;
            const float x = 15 - 30.f * static_cast<float>(i) / static_cast<float>(obstacles);
            def.position.Set(x, 0);
            b2Body* body = world_.CreateBody(&def);
            b2PolygonShape box;
            box.SetAsBox(0.35f, 0.4f, b2Vec2(0, 0.4f), 0);
            b2FixtureDef fixture;
            fixture.shape = &box;
            fixture.isSensor = true;
            body->CreateFixture(&fixture);
            obstacles_.push_back({body, x});
        }
    }

    void frame() {
        // The field moves by the frame, at the run speed, which climbs as in the game.
        for (auto& o : obstacles_) {
            o.x -= speed_ * static_cast<float>(kFrame);
            if (o.x < -15) o.x += 30;
        }
        speed_ = std::min(30.f, speed_ + 0.1f * static_cast<float>(kFrame));
        if (jumpEvery_ > 0 && ++sinceJump_ >= jumpEvery_ && player_->GetPosition().y < 0.05f) {
            player_->SetLinearVelocity(b2Vec2(0, 12.5f));
            sinceJump_ = 0;
        }
        accumulator_ += kFrame;
        while (accumulator_ + 1e-9 >= 0.02) {
            accumulator_ -= 0.02;
            for (auto& o : obstacles_)
                o.body->SetTransform(b2Vec2(o.x, 0), 0);
            world_.Step(0.02f, 8, 3);
            if (refreshContacts_) world_.Step(0, 8, 3);
        }
    }

    float playerY() const { return player_->GetPosition().y; }

  private:
    struct Moving {
        b2Body* body;
        float x;
    };
    b2World world_{b2Vec2(0, -25)};
    b2Body* player_ = nullptr;
    std::vector<Moving> obstacles_;
    bool refreshContacts_;
    int jumpEvery_;
    int sinceJump_ = 0;
    float speed_ = 5;
    double accumulator_ = 0;
};

void BM_BareWorld(benchmark::State& state) {
    if (!hourProfile) {
        Session session;
        for (int i = 0; i < kFramesPerHour; ++i)
            session.frame();
        hourProfile = profileOf(session);
    }
    const int obstacles = std::max(1, static_cast<int>(std::lround(hourProfile->meanLiveObstacles)));
    BareWorld bare(obstacles, hourProfile->jumpsPerSecond, state.range(0) != 0);
    for (auto _ : state)
        bare.frame();
    benchmark::DoNotOptimize(bare.playerY());
    state.counters["frames_per_second"] =
        benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
    state.counters["obstacles"] = obstacles;
    state.counters["jumps_per_s"] = hourProfile->jumpsPerSecond;
}
BENCHMARK(BM_BareWorld)->ArgName("refresh")->Arg(0)->Arg(1)->MeasureProcessCPUTime();

}  // namespace

BENCHMARK_MAIN();
