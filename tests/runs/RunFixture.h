#pragma once
// Recording runs of the real game scene for the run log tests: a Game (tests/game) with a run
// recorder, a date-time clock that moves with the frames, and an autoplayer that jumps over ground
// obstacles, so that runs last, score and end as a player's would.
#include <functional>
#include <optional>
#include <string>

#include "../game/GameFixture.h"
#include "RunLog.h"
#include "RunRecorder.h"
#include "RunVerify.h"
#include "ScoreProtocol.h"
#include "engine/DateTime.h"
#include "engine/Settings.h"

namespace corre_test {

struct RecordedRun {
    runs::RunLog log;
    runs::RunEnd end;
    std::string bytes;       // the log as the client sends it
    runs::StoredRun stored;  // what the service stores from the run's new-score body
    float liveGameTime = 0;
    std::uint64_t liveFrames = 0;
};

inline runs::StoredRun storedRunOf(const runs::RunEnd& end, const engine::Settings& settings) {
    runs::StoredRun s;
    s.score = end.score;
    s.gameId = scores::gameId(end.score, end.name, settings.gameIdSeparator);
    s.startedAt = end.startedAt.format();
    s.endedAt = end.endedAt.format();
    return s;
}

// Whether a ground obstacle is about to reach the character: the moment to jump.
inline bool groundObstacleClose(Game& g) {
    const float x = g.player().object().position().x;
    const float reach = 1.5f + 0.2f * g.world().groundObstacleVelocity;
    for (engine::SceneObject* o : g.world().GetClosestObstacles()) {
        const float dx = o->position().x - x;
        if (o->compareTag("Obstacle") && o->position().y < 1 && dx > 0 && dx < reach) return true;
    }
    return false;
}

struct RunPlan {
    double dt = 1.0 / 60;                  // the real frame time the run is played with
    std::function<double(int)> frameTime;  // ... or the frame time of each frame
    double clockPerFrame = -1;             // the wall clock moves this much a frame (negative: as the frames)
    double playSeconds = 20;               // game time after which the autoplayer stops jumping
    bool autoplay = true;
    bool answerOffer = true;  // decline the second chance with the offer's controls
    // Called before every frame, with the frame's index in the game scene; may press, click, post.
    std::function<void(Game&, int)> beforeFrame;
};

// Plays one run of the game scene to its end (declining the second chance with the offer's end
// control, so that a run always ends) and returns its log as recorded.
inline RecordedRun recordRun(const RunPlan& plan, std::uint64_t seed = Game::kSeed,
                             const std::function<void(Game&)>& setUp = nullptr) {
    Game g(seed);
    std::optional<RecordedRun> out;
    runs::RunRecorder recorder(g.eng, [&](const runs::RunLog& log, const runs::RunEnd& end) {
        out.emplace();
        out->log = log;
        out->end = end;
    });
    g.eng.clock().set(*engine::DateTime::parse("2026-12-24T10:00:00"));
    g.eng.clock().setFollowsFrames(plan.clockPerFrame < 0);
    if (setUp) setUp(g);
    g.enterGame(plan.dt);
    for (int frame = 0; !out; ++frame) {
        if (frame > 200000) throw std::logic_error("the run does not end");
        if (plan.beforeFrame) plan.beforeFrame(g, frame);
        WorldManager& w = g.world();
        if (plan.autoplay && w.gameTime < plan.playSeconds && groundObstacleClose(g))
            g.eng.input().pressButton("Jump");
        // The offer of a second chance (and its question) is answered "end the run".
        if (!plan.answerOffer) {
        } else if (g.object("adQuestionPanel").activeSelf()) {
            g.object("adQuestionPanel/yesButton").getComponent<engine::Button>()->click();
        } else if (g.object("addDeathPanel").activeSelf()) {
            g.object("addDeathPanel/declineButton").getComponent<engine::Button>()->click();
        }
        if (plan.clockPerFrame >= 0) g.eng.clock().advanceSeconds(plan.clockPerFrame);
        g.eng.frame(plan.frameTime ? plan.frameTime(frame) : plan.dt);
        if (out) {
            out->liveGameTime = g.world().gameTime;
            out->liveFrames = out->log.frames.size();
        }
    }
    out->bytes = runs::encode(out->log);
    out->stored = storedRunOf(out->end, g.eng.settings());
    return *out;
}

}  // namespace corre_test
