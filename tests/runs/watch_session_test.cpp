// The watch screen's playback of a recorded run of the real game scene: the viewer's speeds and
// pause, seeks forward and back that land on the very state the run had at that frame, the end of
// the run, and reading what is given to watch.
#include <gtest/gtest.h>

#include "RunFixture.h"
#include "RunRecorder.h"
#include "RunWatch.h"
#include "WorldManager.h"
#include "engine/Deflate.h"

namespace {

using corre_test::RecordedRun;
using corre_test::recordRun;
using corre_test::RunPlan;

const engine::Settings& settings() {
    static const engine::Settings s = engine::Settings::ofBuild();
    return s;
}

const RecordedRun& recordedRun() {
    static const RecordedRun run = recordRun(RunPlan{});
    return run;
}

TEST(WatchSession, EachSpeedPlaysThatManyRecordedSecondsAndPauseHolds) {
    const double frame = RunPlan{}.dt;
    for (double speed : runs::WatchSession::kSpeeds) {
        SCOPED_TRACE(speed);
        runs::WatchSession session(recordedRun().log, settings());
        ASSERT_TRUE(session.setSpeed(speed));
        // Two seconds of the viewer's time, in frames of a display that runs at 50 a second.
        for (int i = 0; i < 100; ++i)
            session.advance(0.02);
        EXPECT_LE(session.positionSeconds(), 2 * speed + 1e-9);
        EXPECT_GT(session.positionSeconds(), 2 * speed - frame - 1e-4);  // frames are kept in 100 µs steps
        const std::size_t at = session.position();
        session.togglePause();
        session.advance(5);
        EXPECT_EQ(session.position(), at);
        session.setPaused(false);
        session.advance(2 * frame / speed);  // two frames' worth of recorded time at this speed
        EXPECT_GT(session.position(), at);
    }
    runs::WatchSession session(recordedRun().log, settings());
    for (double refused : {0.0, 3.0, -1.0, 8.0})
        EXPECT_FALSE(session.setSpeed(refused)) << refused;
    EXPECT_EQ(session.speed(), 1);
}

// Seeking lands on the state the run had at that frame, from either side, as a session that played
// straight there has it; seeking past the end ends the run with its score.
TEST(WatchSession, SeeksLandOnTheRunAsItWasAtThatFrame) {
    const RecordedRun& run = recordedRun();
    const std::size_t frames = run.log.frames.size();
    ASSERT_GT(frames, 600u);
    auto straight = [&](std::size_t frame) {
        runs::WatchSession s(run.log, settings());
        while (s.position() < frame)
            s.advance(s.log().frames[s.position()].seconds());
        return s.result();
    };
    runs::WatchSession session(run.log, settings());
    for (std::size_t target : {frames / 2, frames / 4, std::size_t{0}, frames / 3, frames - 10}) {
        SCOPED_TRACE(target);
        session.seek(target);
        EXPECT_EQ(session.position(), target);
        const runs::ReplayResult here = session.result(), there = straight(target);
        EXPECT_EQ(here.result, there.result);
        EXPECT_EQ(here.gameTime, there.gameTime);
        EXPECT_EQ(here.frames, target);
        EXPECT_FALSE(session.atEnd());
    }
    session.setPaused(true);
    session.seekSeconds(1e9);
    EXPECT_TRUE(session.atEnd());
    EXPECT_TRUE(session.paused());  // a seek keeps the pause
    const runs::ReplayResult end = session.result();
    EXPECT_EQ(end.end, runs::ReplayEnd::Death);
    EXPECT_EQ(end.score, run.end.score);
    EXPECT_EQ(session.playerName(), run.end.name);
    EXPECT_NEAR(session.positionSeconds(), session.lengthSeconds(), 1e-6);
    // By time: the frame at 3 s of recorded time.
    session.seekSeconds(3.0);
    EXPECT_NEAR(session.positionSeconds(), 3.0, RunPlan{}.dt + 1e-4);  // within one recorded frame
    EXPECT_LE(session.positionSeconds(), 3.0 + 1e-9);
}

// A run watched beside a live game on the same thread leaves the live game's singletons, its run
// recorder and its saved state alone: the watched run's end records and sends nothing.
TEST(WatchSession, AWatchedRunLeavesTheLiveGameAlone) {
    corre_test::Game live;
    int recorded = 0;
    runs::RunRecorder recorder(live.eng, [&](const runs::RunLog&, const runs::RunEnd&) { ++recorded; });
    live.enterGame();
    WorldManager* world = WorldManager::instance.in(live.eng);
    ASSERT_EQ(world, &live.world());
    const auto slotBefore = live.eng.store().raw("Score0");
    {
        runs::WatchSession session(recordedRun().log, settings());
        session.seek(session.frameCount());
        EXPECT_TRUE(session.atEnd());
        EXPECT_EQ(session.result().score, recordedRun().end.score);
        EXPECT_EQ(WorldManager::instance.in(live.eng), world);
        EXPECT_NE(&session.engine(), &live.eng);
        const WorldManager* watched = WorldManager::instance.in(session.engine());
        ASSERT_NE(watched, nullptr);
        EXPECT_NE(watched, world);
        EXPECT_TRUE(watched->gameEnded);
    }
    EXPECT_EQ(WorldManager::instance.in(live.eng), world);
    EXPECT_EQ(recorded, 0);
    EXPECT_EQ(live.eng.store().raw("Score0"), slotBefore);
    EXPECT_FALSE(live.world().gameEnded);
}

TEST(WatchSession, WhatIsGivenToWatchIsReadOrRefusedWithItsReason) {
    const RecordedRun& run = recordedRun();
    runs::WatchProblem problem;
    EXPECT_TRUE(runs::readWatchLog(run.bytes, settings(), problem));
    engine::Settings other = settings();
    other.appVersion = "0.0.1";
    struct Case {
        const char* name;
        std::string bytes;
        const engine::Settings* game;
        const char* message;
    };
    std::string flipped = run.bytes;
    flipped.back() = static_cast<char>(flipped.back() ^ 1);
    const Case cases[] = {
        {"another version", run.bytes, &other, runs::watch_text::kOtherVersion},
        {"cut", run.bytes.substr(0, run.bytes.size() - 3), &settings(), runs::watch_text::kDamaged},
        {"flipped", flipped, &settings(), runs::watch_text::kDamaged},
        {"a page", "<!DOCTYPE html><html></html>", &settings(), runs::watch_text::kNotARun},
        {"empty", "", &settings(), runs::watch_text::kNotARun},
    };
    for (const Case& c : cases) {
        problem = {};
        EXPECT_FALSE(runs::readWatchLog(c.bytes, *c.game, problem)) << c.name;
        EXPECT_EQ(problem.message, c.message) << c.name;
        EXPECT_FALSE(problem.detail.empty()) << c.name;
    }

    const std::string key = std::string(64, 'c') + "-20261224T100000-20261224T100500";
    struct Source {
        std::string given;
        std::optional<runs::WatchSource::Kind> kind;
        std::string where;
    };
    const Source sources[] = {
        {"runs/a.crun", runs::WatchSource::Kind::File, "runs/a.crun"},
        {"http://h:1/runs/" + key, runs::WatchSource::Kind::Address, "http://h:1/runs/" + key},
        {"corre://runs/" + key, runs::WatchSource::Kind::Address, settings().scoreServiceUrl + "runs/" + key},
        {"corre://runs/" + key + "/", runs::WatchSource::Kind::Address,
         settings().scoreServiceUrl + "runs/" + key},
        {"corre://run/" + key, runs::WatchSource::Kind::Address, settings().scoreServiceUrl + "runs/" + key},
        {"corre://run/" + key + "/", runs::WatchSource::Kind::Address,
         settings().scoreServiceUrl + "runs/" + key},
        {"corre://runs/" + key + "/../../top-scores", std::nullopt, ""},
        {"corre://run/" + key + "/../../top-scores", std::nullopt, ""},
        {"corre://run" + key, std::nullopt, ""},
        {"corre://runx/" + key, std::nullopt, ""},
        {"corre://ru/" + key, std::nullopt, ""},
        {"corre://evil.example.org/runs/" + key, std::nullopt, ""},
        {"file:///etc/passwd", std::nullopt, ""},
        {"http://h:1/runs/ x", std::nullopt, ""},
    };
    for (const Source& s : sources) {
        problem = {};
        const auto source = runs::watchSource(s.given, settings(), problem);
        ASSERT_EQ(source.has_value(), s.kind.has_value()) << s.given;
        if (source) {
            EXPECT_EQ(source->kind, *s.kind) << s.given;
            EXPECT_EQ(source->where, s.where) << s.given;
        } else {
            EXPECT_EQ(problem.message, runs::watch_text::kNotARun) << s.given;
        }
    }

    struct Fetch {
        runs::FetchOutcome outcome;
        const char* message;  // nullptr: read the body
    };
    const Fetch fetches[] = {
        {{false, 0, "", "connection refused"}, runs::watch_text::kNoNetwork},
        {{true, 404, "no run log is kept", ""}, runs::watch_text::kGone},
        {{true, 400, "not the key of a run", ""}, runs::watch_text::kNotARun},
        {{true, 503, "", ""}, runs::watch_text::kNoNetwork},
        {{true, 301, "", ""}, runs::watch_text::kNotARun},
        {{true, 200, run.bytes, ""}, nullptr},
    };
    for (const Fetch& f : fetches) {
        const auto p = runs::fetchProblem(f.outcome);
        EXPECT_EQ(p.has_value(), f.message != nullptr) << f.outcome.status;
        if (p && f.message) {
            EXPECT_EQ(p->message, f.message) << f.outcome.status;
        }
    }
}

}  // namespace
