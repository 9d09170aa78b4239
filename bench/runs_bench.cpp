// Verification of run logs, as the score service does it.
//
//   BM_VerifyTenMinuteRun   one verification (read, replay, compare) of a ten-minute run recorded at
//                           about 60 frames a second with random frame times (13 to 21 ms);
//                           wall time, and CPU time of every thread of the process (the replay
//                           runs on a thread of its own, so the caller's CPU time alone says
//                           little). Counters: the log's size and its frames.
//   BM_VerifyAllCores       the same on every core at once: verifications per second (real time),
//                           CPU time of all threads.
//   BM_VerifyShortRun       a run of a few seconds: what a verification costs besides its frames
//                           (building the scenes and hashing the rules); wall and process CPU time.
//   BM_WatchSeekToEnd       the watch screen's seek from the start to the end of that ten-minute run:
//                           its engine built and every frame played headless (what a seek back to
//                           a late moment costs at worst).
//   BM_WatchSeekBack        a seek from the end back to the middle: a new engine, half the frames.
//   BM_LogSize              the compressed size of a ten-minute log, steady 60 frames a second (a
//                           headless run) and with uneven frame times (a window).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <limits>
#include <memory>
#include <optional>
#include <stdexcept>
#include <thread>
#include <vector>

#include "Obstacle.h"
#include "Player.h"
#include "RunLog.h"
#include "RunRecorder.h"
#include "RunVerify.h"
#include "RunWatch.h"
#include "Scenes.h"
#include "ScoreProtocol.h"
#include "WorldManager.h"
#include "engine/DateTime.h"
#include "engine/Engine.h"
#include "engine/Settings.h"
#include "engine/Store.h"
#include "engine/UI.h"

namespace {

ObstacleType typeOf(const engine::SceneObject& o) {
    const Obstacle* kind = o.getComponent<Obstacle>();
    return kind ? kind->obstacleType : ObstacleType::Ground;
}

// The autoplayer of game_bench: jumps so as to be at the top of its jump as the nearest group of
// ground obstacles passes under, and stays low under air ones.
void autoplay(engine::Engine& engine, WorldManager& world, const Player& player) {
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
        if (type != ObstacleType::Ground || (*it)->position().x - last > 3.f) break;
        last = (*it)->position().x;
    }
    const float distance = 0.5f * (first + last) - player.object().position().x;
    if (distance <= 0.5f * world.groundObstacleVelocity) engine.input().pressButton("Jump");
}

struct Recorded {
    std::string bytes;
    runs::StoredRun stored;
    std::size_t frames = 0;
    float gameTime = 0;
};

void click(engine::Engine& engine, const char* path) {
    if (engine::SceneObject* o = engine.findObject(path))
        if (auto* b = o->getComponent<engine::Button>()) b->click();
}

// Plays the game scene with the autoplayer for `seconds` of game time, then lets the next obstacle
// end the run (the second chance declined). Uneven: frame times from 13 to 21 ms.
Recorded record(double seconds, bool uneven) {
    for (std::uint64_t seed = 1; seed < 50; ++seed) {
        engine::Engine engine(std::make_unique<engine::Store>(), seed);
        engine.log().setEcho(false);
        engine.setSettings(engine::Settings::ofBuild());
        engine.clock().set(*engine::DateTime::parse("2026-12-24T10:00:00"));
        engine.clock().setFollowsFrames(true);
        scenes::registerAll(engine);
        std::optional<Recorded> out;
        runs::RunRecorder recorder(engine, [&](const runs::RunLog& log, const runs::RunEnd& end) {
            out.emplace();
            out->bytes = runs::encode(log);
            out->frames = log.frames.size();
            out->stored = {end.score, scores::gameId(end.score, end.name, engine.settings().gameIdSeparator),
                           end.startedAt.format(), end.endedAt.format()};
        });
        engine.start(scenes::kStartScene);
        engine.loadScene(scenes::kGameScene);
        engine.frame(1.0 / 60);
        bool hitEarly = false;
        std::uint64_t noise = 0x9e3779b97f4a7c15ULL;
        for (int frame = 0; !out; ++frame) {
            WorldManager* world = WorldManager::instance.get();
            const engine::SceneObject* question = engine.findObject("adQuestionPanel");
            const engine::SceneObject* offer = engine.findObject("addDeathPanel");
            if (question && question->activeSelf()) {
                click(engine, "adQuestionPanel/yesButton");
            } else if (offer && offer->activeSelf()) {
                hitEarly = hitEarly || world->gameTime < seconds;
                click(engine, "addDeathPanel/declineButton");
            } else if (world && world->gameTime < seconds) {
                autoplay(engine, *world, *world->player.get());
            }
            noise ^= noise << 13;
            noise ^= noise >> 7;
            noise ^= noise << 17;
            // Uneven: 13 to 21 ms, at random to the microsecond, as a busy window's frames come.
            engine.frame(uneven ? 0.013 + static_cast<double>(noise % 8000) * 1e-6 : 1.0 / 60);
            if (out) out->gameTime = WorldManager::instance.get()->gameTime;
        }
        if (!hitEarly) return *out;
    }
    throw std::runtime_error("no seed gave a run of that length");
}

const Recorded& tenMinutes(bool uneven) {
    static const Recorded steady = record(600, false);
    static const Recorded jittered = record(600, true);
    return uneven ? jittered : steady;
}

void verifyOnce(benchmark::State& state, const Recorded& run) {
    const engine::Settings settings = engine::Settings::ofBuild();
    for (auto _ : state) {
        const runs::Verification v = runs::verify(run.bytes, run.stored, settings);
        if (v.verdict != runs::Verdict::Verified) {
            state.SkipWithError(("not verified: " + v.reason).c_str());
            break;
        }
        benchmark::DoNotOptimize(v);
    }
    state.SetItemsProcessed(state.iterations());
    state.counters["log_bytes"] = static_cast<double>(run.bytes.size());
    state.counters["frames"] = static_cast<double>(run.frames);
    state.counters["game_s"] = run.gameTime;
}

void BM_VerifyTenMinuteRun(benchmark::State& state) {
    verifyOnce(state, tenMinutes(true));
}
BENCHMARK(BM_VerifyTenMinuteRun)->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime()->UseRealTime();

void BM_VerifyAllCores(benchmark::State& state) {
    verifyOnce(state, tenMinutes(true));
}
BENCHMARK(BM_VerifyAllCores)
    ->Unit(benchmark::kMillisecond)
    ->Threads(static_cast<int>(std::max(1u, std::thread::hardware_concurrency())))
    ->MeasureProcessCPUTime()
    ->UseRealTime();

void BM_VerifyShortRun(benchmark::State& state) {
    static const Recorded run = record(3, false);
    verifyOnce(state, run);
}
BENCHMARK(BM_VerifyShortRun)->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime()->UseRealTime();

runs::RunLog tenMinuteLog() {
    std::string error;
    auto log = runs::decode(tenMinutes(true).bytes, std::numeric_limits<std::size_t>::max(), error);
    if (!log) throw std::runtime_error("the ten-minute log does not read: " + error);
    return *log;
}

void BM_WatchSeekToEnd(benchmark::State& state) {
    const runs::RunLog log = tenMinuteLog();
    const engine::Settings settings = engine::Settings::ofBuild();
    for (auto _ : state) {
        runs::WatchSession session(log, settings);
        session.seek(session.frameCount());
        if (!session.atEnd()) {
            state.SkipWithError("the seek did not reach the end");
            break;
        }
        benchmark::DoNotOptimize(session.position());
    }
    state.counters["frames"] = static_cast<double>(log.frames.size());
}
BENCHMARK(BM_WatchSeekToEnd)->Unit(benchmark::kMillisecond);

void BM_WatchSeekBack(benchmark::State& state) {
    const runs::RunLog log = tenMinuteLog();
    runs::WatchSession session(log, engine::Settings::ofBuild());
    for (auto _ : state) {
        state.PauseTiming();
        session.seek(session.frameCount());
        state.ResumeTiming();
        session.seek(session.frameCount() / 2);
        benchmark::DoNotOptimize(session.position());
    }
}
BENCHMARK(BM_WatchSeekBack)->Unit(benchmark::kMillisecond);

void BM_LogSize(benchmark::State& state) {
    const Recorded& run = tenMinutes(state.range(0) != 0);
    for (auto _ : state)
        benchmark::DoNotOptimize(run.bytes.size());
    state.counters["log_bytes"] = static_cast<double>(run.bytes.size());
    state.counters["frames"] = static_cast<double>(run.frames);
}
BENCHMARK(BM_LogSize)->Arg(0)->Arg(1)->Iterations(1);

}  // namespace

BENCHMARK_MAIN();
