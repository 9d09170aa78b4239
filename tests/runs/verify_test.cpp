// Recording runs of the real game scene and verifying their logs as the score service does.
#include <gtest/gtest.h>

#include <set>

#include "RunFixture.h"
#include "RunReplay.h"
#include "SecondChance.h"
#include "engine/DateTime.h"
#include "engine/Deflate.h"
#include "engine/Settings.h"
#include "engine/Store.h"

namespace {

using corre_test::Game;
using corre_test::RecordedRun;
using corre_test::recordRun;
using corre_test::RunPlan;
using runs::Verdict;

const engine::Settings& settings() {
    static const engine::Settings s = engine::Settings::ofBuild();
    return s;
}

// A run of about twenty seconds, played at 60 frames a second, shared by the tampering tests.
const RecordedRun& sixtyFpsRun() {
    static const RecordedRun run = recordRun(RunPlan{});
    return run;
}

struct RateCase {
    std::string name;
    double dt;
};

class RecordedRates : public ::testing::TestWithParam<RateCase> {};

// A run recorded at any frame rate replays to the score, frames and game time it had, and its log
// verifies against the run the service stored from its new-score body.
TEST_P(RecordedRates, ReplayRepeatsTheRunAndVerifies) {
    RunPlan plan;
    plan.dt = GetParam().dt;
    const RecordedRun run = recordRun(plan);
    ASSERT_GT(run.liveGameTime, 10.f) << "the autoplayer should keep the run going";
    const runs::ReplayResult r = runs::replay(run.log, settings(), 60);
    EXPECT_EQ(r.end, runs::ReplayEnd::Death);
    EXPECT_EQ(r.score, run.end.score);
    EXPECT_EQ(r.gameTime, run.liveGameTime);
    EXPECT_EQ(r.frames, run.liveFrames);
    EXPECT_EQ(r.name, run.end.name);

    const runs::Verification v = runs::verify(run.bytes, run.stored, settings());
    EXPECT_EQ(v.verdict, Verdict::Verified) << v.reason;
    EXPECT_EQ(v.reason, "");
}

INSTANTIATE_TEST_SUITE_P(Rates, RecordedRates,
                         ::testing::Values(RateCase{"fps30", 1.0 / 30}, RateCase{"fps60", 1.0 / 60},
                                           RateCase{"fps144", 1.0 / 144}),
                         corre_test::CaseName());

// Real frame times jitter: the recorder rounds each to steps of 100 µs, and the rounding does not
// add up over the run.
TEST(RunVerify, UnevenFrameTimesVerify) {
    RunPlan plan;
    // 13 to 21 ms, as a busy window gives them, in an irregular pattern.
    plan.frameTime = [](int frame) { return 0.013 + 0.001 * ((frame * 7919) % 9) + 1e-7 * (frame % 13); };
    const RecordedRun run = recordRun(plan);
    std::set<std::uint32_t> distinct;
    for (const runs::FrameRecord& f : run.log.frames)
        distinct.insert(f.micros);
    EXPECT_GT(distinct.size(), 9u);
    const runs::Verification v = runs::verify(run.bytes, run.stored, settings());
    EXPECT_EQ(v.verdict, Verdict::Verified) << v.reason;
}

// Replays share nothing: two hundred of one log (a short run: the start, a hit, the offer declined)
// and thirty of a long one each give one result, the run's own.
TEST(RunVerify, TheSameLogAlwaysReplaysToOneResult) {
    RunPlan shortPlan;
    shortPlan.autoplay = false;
    const RecordedRun shortRun = recordRun(shortPlan);
    for (const auto& [run, times] : {std::pair{&shortRun, 200}, std::pair{&sixtyFpsRun(), 30}}) {
        std::set<std::tuple<std::int32_t, float, float, std::uint64_t, double>> results;
        for (int i = 0; i < times; ++i) {
            const runs::ReplayResult r = runs::replay(run->log, settings(), 60);
            results.insert({r.score, r.result, r.gameTime, r.frames, r.runSeconds});
        }
        ASSERT_EQ(results.size(), 1u);
        EXPECT_EQ(std::get<0>(*results.begin()), run->end.score);
        EXPECT_EQ(std::get<2>(*results.begin()), run->liveGameTime);
    }
}

TEST(RunVerify, AnotherScoreIsRejected) {
    const RecordedRun& run = sixtyFpsRun();
    for (int delta : {1, -1, 1000}) {
        runs::StoredRun claimed = run.stored;
        claimed.score += delta;
        claimed.gameId = scores::gameId(claimed.score, run.end.name, settings().gameIdSeparator);
        const runs::Verification v = runs::verify(run.bytes, claimed, settings());
        EXPECT_EQ(v.verdict, Verdict::Rejected) << delta;
        EXPECT_EQ(v.reason, "the replay scores " + std::to_string(run.end.score) + ", the run claims " +
                                std::to_string(claimed.score));
    }
}

TEST(RunVerify, AGameIdOfAnotherPlayerIsRejected) {
    const RecordedRun& run = sixtyFpsRun();
    runs::StoredRun claimed = run.stored;
    claimed.gameId = scores::gameId(claimed.score, "@someone_else", settings().gameIdSeparator);
    EXPECT_EQ(runs::verify(run.bytes, claimed, settings()).verdict, Verdict::Rejected);
}

// One jump less: the jump that cleared an obstacle is gone, the character runs into it and the
// replayed run ends otherwise.
TEST(RunVerify, ALogWithOneJumpLessIsRejected) {
    const RecordedRun& run = sixtyFpsRun();
    runs::RunLog log = run.log;
    auto jump = std::find_if(log.frames.begin(), log.frames.end(),
                             [](const runs::FrameRecord& f) { return (f.buttons & runs::kJump) != 0; });
    ASSERT_NE(jump, log.frames.end());
    // The autoplayer presses in several frames before an obstacle: drop the whole press.
    for (auto it = jump; it != log.frames.end() && (it->buttons & runs::kJump); ++it)
        it->buttons = 0;
    const runs::Verification v = runs::verify(runs::encode(log), run.stored, settings());
    EXPECT_EQ(v.verdict, Verdict::Rejected) << v.reason;
}

// One jump more: a run whose character never jumps dies at its first obstacle; some single jump
// added to its log saves it, and that log no longer matches the run.
TEST(RunVerify, ALogWithOneJumpMoreIsRejected) {
    RunPlan plan;
    plan.autoplay = false;
    const RecordedRun run = recordRun(plan);
    ASSERT_EQ(runs::verify(run.bytes, run.stored, settings()).verdict, Verdict::Verified);
    bool caught = false;
    for (std::size_t k = run.log.frames.size(); k-- > 90 && !caught;) {
        runs::RunLog log = run.log;
        log.frames[k].buttons |= runs::kJump;
        if (runs::replay(log, settings(), 60).score == run.end.score) continue;
        EXPECT_EQ(runs::verify(runs::encode(log), run.stored, settings()).verdict, Verdict::Rejected);
        caught = true;
    }
    EXPECT_TRUE(caught) << "no single added jump changed the run";
}

// A run whose frames report half the time that passed (the game slowed down to play it more
// easily) scores like a genuine one in its replay, but its frame times don't add up to its wall time.
TEST(RunVerify, FrameTimesThatDoNotAddUpToTheWallTimeLeaveTheRunUnverified) {
    RunPlan plan;
    plan.dt = 1.0 / 120;
    plan.clockPerFrame = 1.0 / 60;
    const RecordedRun run = recordRun(plan);
    const runs::Verification v = runs::verify(run.bytes, run.stored, settings());
    EXPECT_EQ(v.verdict, Verdict::Unverified);
    EXPECT_NE(v.reason.find("the frame times add up to"), std::string::npos) << v.reason;
    EXPECT_EQ(v.replay.score, run.end.score);
}

// The stored stamps are whole seconds: a wall time within the tolerance of the frames' real time
// verifies, one beyond it does not.
TEST(RunVerify, StoredTimesOffByMoreThanTheToleranceLeaveTheRunUnverified) {
    const RecordedRun& run = sixtyFpsRun();
    const double frames = runs::replay(run.log, settings(), 60).runSeconds;
    const double tolerance = runs::kWallTimeTolerance;
    struct Case {
        double wall;
        Verdict verdict;
    };
    for (const Case c : {Case{std::floor(frames + tolerance), Verdict::Verified},
                         Case{std::ceil(frames - tolerance), Verdict::Verified},
                         Case{std::ceil(frames + tolerance + 1e-9), Verdict::Unverified},
                         Case{std::floor(frames - tolerance - 1e-9), Verdict::Unverified},
                         Case{std::round(frames) + 600, Verdict::Unverified}}) {
        runs::StoredRun claimed = run.stored;
        claimed.endedAt = engine::DateTime::parse(run.stored.startedAt)->addSeconds(c.wall).format();
        EXPECT_EQ(runs::verify(run.bytes, claimed, settings()).verdict, c.verdict)
            << "frames " << frames << " s, wall " << c.wall << " s";
    }
}

// The stamps are local times without a zone: a wall time off from the frames' real time by whole
// hours, and within the tolerance once they are taken out, is a change of the device's clock
// (daylight saving time, a new zone), not a slowed run.
TEST(RunVerify, AWallTimeOffByWholeHoursIsAChangeOfTheClock) {
    using runs::WallTime;
    const double tolerance = runs::kWallTimeTolerance;
    struct Case {
        double frames, wall;
        WallTime expected;
    };
    const Case cases[] = {
        {300, 300, WallTime::Matches},
        {300, 300 + tolerance, WallTime::Matches},
        {300, 300 - tolerance, WallTime::Matches},
        {300, 300 + tolerance + 0.01, WallTime::Differs},
        {300, 3900, WallTime::ClockChanged},              // clocks put forward an hour
        {300, 300 - 3600, WallTime::ClockChanged},        // put back an hour: end before start
        {4000, 400, WallTime::ClockChanged},              // put back in a run of over an hour
        {300, 3900 + tolerance, WallTime::ClockChanged},  // the tolerance after the hours
        {300, 3900 - tolerance, WallTime::ClockChanged},
        {300, 3900 + tolerance + 0.01, WallTime::Differs},
        {300, 3900 - tolerance - 0.01, WallTime::Differs},
        {300, 300 + 2 * 3600, WallTime::ClockChanged},   // a new zone two hours east
        {300, 300 + 26 * 3600, WallTime::ClockChanged},  // the zones furthest apart
        {90000, 90000 - 26 * 3600, WallTime::ClockChanged},
        {300, 300 + 27 * 3600, WallTime::Differs},  // no clock changes that much
        {300, 300 + 1800, WallTime::Differs},       // half an hour: not whole hours
        {300, 300 + 600, WallTime::Differs},        // a run slowed by ten minutes
        {300, 150, WallTime::Differs},
    };
    for (const Case& c : cases)
        EXPECT_EQ(runs::compareWallTime(c.frames, c.wall), c.expected)
            << c.frames << " s of frames, wall " << c.wall << " s";
}

// A recorded run whose stored end moved forward with a change of the clock still verifies; one whose
// end lies before its start (the clock set back) and other differences leave it unverified.
TEST(RunVerify, ARunAcrossAChangeOfTheClockVerifies) {
    const RecordedRun& run = sixtyFpsRun();
    const double frames = runs::replay(run.log, settings(), 60).runSeconds;
    struct Case {
        double shift;  // seconds added to the wall time
        Verdict verdict;
    };
    for (const Case c : {Case{3600, Verdict::Verified}, Case{-3600, Verdict::Unverified},
                         Case{-2 * 3600, Verdict::Unverified}, Case{26 * 3600, Verdict::Verified},
                         Case{-26 * 3600, Verdict::Unverified}, Case{1800, Verdict::Unverified},
                         Case{-27 * 3600, Verdict::Unverified}, Case{3600 + 60, Verdict::Unverified}}) {
        runs::StoredRun claimed = run.stored;
        claimed.endedAt =
            engine::DateTime::parse(run.stored.startedAt)->addSeconds(std::round(frames) + c.shift).format();
        const runs::Verification v = runs::verify(run.bytes, claimed, settings());
        EXPECT_EQ(v.verdict, c.verdict) << "shift " << c.shift << " s: " << v.reason;
    }
}

TEST(RunVerify, ALogOfAnotherVersionOrOtherRulesIsUnverified) {
    const RecordedRun& run = sixtyFpsRun();
    runs::RunLog other = run.log;
    other.version = "0.0.1";
    runs::Verification v = runs::verify(runs::encode(other), run.stored, settings());
    EXPECT_EQ(v.verdict, Verdict::Unverified);
    EXPECT_EQ(v.reason, "the log is of version 0.0.1, this service carries " + settings().appVersion);

    other = run.log;
    other.rulesHash = std::string(64, '0');
    v = runs::verify(runs::encode(other), run.stored, settings());
    EXPECT_EQ(v.verdict, Verdict::Unverified);
    EXPECT_EQ(v.reason, "the log's rules differ from those of version " + settings().appVersion);
}

// The service keeps no earlier version's rules: a log of the version before this one (whose runs
// play differently under this one) is not replayed, so even a claim that a replay would refute
// stays unverified with the reason, never rejected.
TEST(RunVerify, ALogOfThePreviousVersionIsNotReplayedAndStaysUnverified) {
    const RecordedRun& run = sixtyFpsRun();
    runs::RunLog previous = run.log;
    previous.version = "0.2.0";
    ASSERT_NE(previous.version, settings().appVersion);
    runs::StoredRun claimed = run.stored;
    claimed.score = run.stored.score + 500;
    claimed.gameId = scores::gameId(claimed.score, run.end.name, settings().gameIdSeparator);
    ASSERT_EQ(runs::verify(run.bytes, claimed, settings()).verdict, Verdict::Rejected)
        << "the claim is one that a replay refutes";
    const runs::Verification v = runs::verify(runs::encode(previous), claimed, settings());
    EXPECT_EQ(v.verdict, Verdict::Unverified);
    EXPECT_EQ(v.reason, "the log is of version 0.2.0, this service carries " + settings().appVersion);
    EXPECT_EQ(v.replay.frames, 0u) << "nothing is replayed";
}

TEST(RunVerify, LogsThatBreakALimitOrCannotBeReadAreRejected) {
    const RecordedRun& run = sixtyFpsRun();
    runs::StoredRun claimed = run.stored;

    EXPECT_EQ(runs::verify(std::string(1 << 20, 'x') + "x", claimed, settings()).verdict, Verdict::Rejected);
    EXPECT_EQ(runs::verify("", claimed, settings()).verdict, Verdict::Rejected);
    EXPECT_EQ(runs::verify(run.bytes.substr(0, run.bytes.size() / 2), claimed, settings()).verdict,
              Verdict::Rejected);

    // A run stored as lasting no time at all has room for the frames before its start only.
    runs::StoredRun instant = claimed;
    instant.endedAt = instant.startedAt;
    runs::RunLog many = run.log;
    many.frames.resize(700000, runs::FrameRecord{16700, 0, 0, 0});
    const runs::Verification v = runs::verify(runs::encode(many), instant, settings());
    EXPECT_EQ(v.verdict, Verdict::Rejected);
    EXPECT_NE(v.reason.find("more than the"), std::string::npos) << v.reason;

    // The log ends before its run does.
    runs::RunLog cut = run.log;
    cut.frames.resize(cut.frames.size() / 2);
    std::erase_if(cut.events, [&cut](const runs::RunEvent& e) { return e.frame >= cut.frames.size(); });
    EXPECT_EQ(runs::verify(runs::encode(cut), claimed, settings()).reason,
              "the log ends before its run does");
    // ... or goes on after it.
    runs::RunLog longer = run.log;
    longer.frames.push_back(longer.frames.back());
    EXPECT_EQ(runs::verify(runs::encode(longer), claimed, settings()).reason,
              "the run ends before its log does");
}

TEST(RunVerify, StoredRunsWithoutValidTimesOrGameIdAreUnverified) {
    const RecordedRun& run = sixtyFpsRun();
    for (auto change : std::vector<std::function<void(runs::StoredRun&)>>{
             [](runs::StoredRun& s) { s.startedAt = "yesterday"; },
             [](runs::StoredRun& s) { s.endedAt = "2026-13-01T00:00:00"; },
             [](runs::StoredRun& s) { s.gameId = "abc"; },
             [](runs::StoredRun& s) { s.gameId = std::string(64, 'G'); },
             [](runs::StoredRun& s) { std::swap(s.startedAt, s.endedAt); },
         }) {
        runs::StoredRun claimed = run.stored;
        change(claimed);
        EXPECT_EQ(runs::verify(run.bytes, claimed, settings()).verdict, Verdict::Unverified);
    }
}

TEST(RunVerify, AReplayOutOfItsTimeBudgetIsUnverified) {
    const RecordedRun& run = sixtyFpsRun();
    runs::VerifyLimits limits;
    limits.budgetSeconds = 0;
    const runs::Verification v = runs::verify(run.bytes, run.stored, settings(), limits);
    EXPECT_EQ(v.verdict, Verdict::Unverified);
    EXPECT_EQ(v.reason, "the replay ran out of its time budget");
}

// What changes a run from outside its frame input is in its log and happens again in the replay: an
// application pause (which opens the pause panel), the resume click, and an advertisement's grant of
// the second chance at the offer.
TEST(RunVerify, PausesClicksAndTheSecondChanceGrantAreReplayed) {
    RunPlan plan;
    bool granted = false;
    plan.beforeFrame = [&granted](Game& g, int frame) {
        if (frame == 200) g.eng.applicationPause(true);
        if (frame == 201) g.eng.applicationPause(false);
        if (frame == 260) g.object("pausePanel/resumeButton").getComponent<engine::Button>()->click();
        // The first fatal hit opens the offer; the reward comes from the ad's own thread.
        if (!granted && g.object("addDeathPanel").activeSelf()) {
            granted = true;
            g.eng.postOutsideEvent(second_chance::kGranted);
        }
    };
    plan.playSeconds = 12;
    const RecordedRun run = recordRun(plan);
    ASSERT_TRUE(granted);
    std::set<runs::EventKind> kinds;
    for (const runs::RunEvent& e : run.log.events)
        kinds.insert(e.kind);
    EXPECT_EQ(kinds, (std::set<runs::EventKind>{runs::EventKind::ApplicationPause,
                                                runs::EventKind::ApplicationResume, runs::EventKind::Click,
                                                runs::EventKind::Outside}));
    const runs::Verification v = runs::verify(run.bytes, run.stored, settings());
    EXPECT_EQ(v.verdict, Verdict::Verified) << v.reason;

    // Without the grant the replayed run is another one.
    runs::RunLog noGrant = run.log;
    std::erase_if(noGrant.events, [](const runs::RunEvent& e) { return e.kind == runs::EventKind::Outside; });
    EXPECT_EQ(runs::verify(runs::encode(noGrant), run.stored, settings()).verdict, Verdict::Rejected);
}

// Plays a run, restarts from the game-over panel and plays a second; each log is verified as it
// comes, while the game that played it goes on.
void playTwoRuns(std::vector<std::pair<runs::RunLog, runs::RunEnd>>& finished) {
    Game g;
    runs::RunRecorder recorder(g.eng, [&](const runs::RunLog& log, const runs::RunEnd& end) {
        finished.emplace_back(log, end);
        const runs::Verification v =
            runs::verify(runs::encode(log), corre_test::storedRunOf(end, settings()), settings());
        EXPECT_EQ(v.verdict, Verdict::Verified) << "while the game goes on: " << v.reason;
    });
    g.eng.clock().set(*engine::DateTime::parse("2026-12-24T10:00:00"));
    g.eng.clock().setFollowsFrames(true);
    g.enterGame(1.0 / 60);
    auto click = [&g](const char* path) { g.object(path).getComponent<engine::Button>()->click(); };
    for (int frame = 0; finished.size() < 2 && frame < 20000; ++frame) {
        if (g.eng.currentSceneIndex() == scenes::kGameScene) {
            if (g.object("gameOverPanel").activeSelf() && finished.size() == 1) {
                click("gameOverPanel/restartButton");
            } else if (g.object("adQuestionPanel").activeSelf()) {
                click("adQuestionPanel/yesButton");
            } else if (g.object("addDeathPanel").activeSelf()) {
                click("addDeathPanel/declineButton");
            } else if (corre_test::groundObstacleClose(g) && g.world().gameTime < 6) {
                g.eng.input().pressButton("Jump");
            }
        }
        // Odd frame times, so that the physics phase the second run starts in is not a round one.
        g.eng.frame(0.0173);
    }
}

// A run after a restart starts from whatever the earlier run left (game time, physics phase, the
// generator's state, the voices' source): its log starts it from there again.
TEST(RunVerify, TheRunAfterARestartVerifies) {
    std::vector<std::pair<runs::RunLog, runs::RunEnd>> finished;
    playTwoRuns(finished);
    ASSERT_EQ(finished.size(), 2u);
    ASSERT_GT(finished[1].first.carry.time, 0);
    for (const auto& [log, end] : finished) {
        const runs::Verification v =
            runs::verify(runs::encode(log), corre_test::storedRunOf(end, settings()), settings());
        EXPECT_EQ(v.verdict, Verdict::Verified) << v.reason;
        EXPECT_EQ(v.replay.score, end.score);
    }
}

// A second chance through the advertisement: whatever the network answered (the reward of a watched
// ad, a failed load, an ad closed before its reward) came through the door as outside events, so the
// replay follows the run to the same score, frames and game time, and the run verifies.
TEST(RunVerify, RunsSavedByTheAdvertisementReplayAndVerify) {
    using platform::sim::AdOutcome;
    AdOutcome watched;
    AdOutcome failed;
    failed.fills = false;
    AdOutcome closedEarly;
    closedEarly.watchToEnd = false;
    const struct {
        const char* name;
        AdOutcome outcome;
        bool lockstep;  // auto delivery in step with the frames, or by hand before frames
        bool granted;
    } cases[] = {
        {"watched, by hand", watched, false, true},
        {"watched, in lockstep", watched, true, true},
        {"failed to load", failed, false, true},
        {"closed early", closedEarly, true, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        RunPlan plan;
        plan.autoplay = false;
        plan.answerOffer = false;  // the advertisement answers it; the next hit ends the run
        bool asked = false;
        plan.beforeFrame = [&](Game& g, int) {
            engine::SceneObject& offer = g.object("addDeathPanel");
            if (!asked && offer.activeSelf()) {
                asked = true;
                if (c.lockstep) {
                    g.ads().setMode(platform::sim::Delivery::Auto);
                    g.ads().setLockstep(true);
                }
                g.ads().queueOutcomes({c.outcome});
                g.object("addDeathPanel/watchAdButton").getComponent<engine::Button>()->click();
            } else if (asked && !c.lockstep && g.ads().pending() > 0) {
                g.ads().deliver();
            } else if (asked && g.object("adQuestionPanel").activeSelf()) {
                g.object("adQuestionPanel/yesButton").getComponent<engine::Button>()->click();
            } else if (asked && offer.activeSelf() && !g.ads().showing() && g.ads().pending() == 0 &&
                       !g.eng.gameTimeHeld()) {
                // No reward came: the player declines what is left of the offer.
                g.object("addDeathPanel/declineButton").getComponent<engine::Button>()->click();
            }
        };
        const RecordedRun run = recordRun(plan);
        ASSERT_TRUE(asked);
        int grants = 0;
        for (const runs::RunEvent& e : run.log.events)
            grants += e.kind == runs::EventKind::Outside && e.outside == second_chance::kGranted ? 1 : 0;
        EXPECT_EQ(grants, c.granted ? 1 : 0);
        const runs::Verification v = runs::verify(run.bytes, run.stored, settings());
        EXPECT_EQ(v.verdict, Verdict::Verified) << v.reason;
        EXPECT_EQ(v.replay.end, runs::ReplayEnd::Death);
        EXPECT_EQ(v.replay.score, run.end.score);
        EXPECT_EQ(v.replay.frames, run.liveFrames);
        EXPECT_EQ(v.replay.gameTime, run.liveGameTime);
        EXPECT_EQ(v.replay.rewardedAdLoads, 1);
    }
}

// A log whose outside events were changed after the run does not replay to its score: with the
// outcome in the log, a replay that disagrees is rejected, advertisement or not.
TEST(RunVerify, ARunSavedByTheAdvertisementWhoseGrantIsTakenOutIsRejected) {
    RunPlan plan;
    plan.autoplay = false;
    plan.answerOffer = false;
    bool asked = false;
    plan.beforeFrame = [&](Game& g, int) {
        if (!asked && g.object("addDeathPanel").activeSelf()) {
            asked = true;
            g.ads().queueOutcomes({platform::sim::AdOutcome{}});
            g.object("addDeathPanel/watchAdButton").getComponent<engine::Button>()->click();
        } else if (asked && g.ads().pending() > 0) {
            g.ads().deliver();
        }
    };
    const RecordedRun run = recordRun(plan);
    ASSERT_TRUE(asked);
    runs::RunLog noGrant = run.log;
    const auto before = noGrant.events.size();
    std::erase_if(noGrant.events, [](const runs::RunEvent& e) {
        return e.kind == runs::EventKind::Outside && e.outside == second_chance::kGranted;
    });
    ASSERT_EQ(noGrant.events.size() + 1, before);
    const runs::Verification v = runs::verify(runs::encode(noGrant), run.stored, settings());
    EXPECT_EQ(v.verdict, Verdict::Rejected) << v.reason;
}

// The window's player watches the ad to its reward and closes it later: all the while the ad covers
// the game, game time is held (the run stands still: score, game time, the character), while frames,
// their real time and the ad's own clock go on. The log holds the hold and its release, and the run
// verifies.
TEST(RunVerify, TheRunStandsStillBehindTheFullScreenAd) {
    RunPlan plan;
    plan.autoplay = false;
    plan.answerOffer = false;
    bool asked = false;
    bool closed = false;
    int heldFrames = 0;
    float scoreWhenHeld = 0;
    float gameTimeWhenHeld = 0;
    double realWhenHeld = 0;
    plan.beforeFrame = [&](Game& g, int) {
        WorldManager& w = g.world();
        if (!asked && g.object("addDeathPanel").activeSelf()) {
            asked = true;
            g.ads().setMode(platform::sim::Delivery::Auto);
            g.ads().setLockstep(true);
            g.ads().setInteractive(true);
            g.ads().queueOutcomes({platform::sim::AdOutcome{}});
            g.object("addDeathPanel/watchAdButton").getComponent<engine::Button>()->click();
            return;
        }
        if (!asked || closed || !g.eng.gameTimeHeld()) return;
        if (heldFrames == 0) {
            scoreWhenHeld = w.score;
            gameTimeWhenHeld = w.gameTime;
            realWhenHeld = g.eng.time().unscaledTime();
        }
        ++heldFrames;
        EXPECT_EQ(w.score, scoreWhenHeld);
        EXPECT_EQ(w.gameTime, gameTimeWhenHeld);
        // Well after the reward (5 s of the ad's own clock), the player closes the ad.
        const auto showing = g.ads().showing();
        ASSERT_TRUE(showing);
        if (showing->elapsed >= 8) {
            EXPECT_TRUE(showing->rewardEarned);
            EXPECT_TRUE(g.ads().closeShowing());
            closed = true;
        }
    };
    const RecordedRun run = recordRun(plan);
    ASSERT_TRUE(closed);
    EXPECT_GE(heldFrames, 8 * 60 - 2);
    EXPECT_GT(realWhenHeld, 0);
    EXPECT_GT(run.liveGameTime, gameTimeWhenHeld) << "the run went on after the ad";
    std::set<std::uint8_t> outside;
    for (const runs::RunEvent& e : run.log.events)
        if (e.kind == runs::EventKind::Outside) outside.insert(e.outside);
    EXPECT_TRUE(outside.count(engine::kHoldGameTime));
    EXPECT_TRUE(outside.count(engine::kReleaseGameTime));
    EXPECT_TRUE(outside.count(second_chance::kGranted));
    const runs::Verification v = runs::verify(run.bytes, run.stored, settings());
    EXPECT_EQ(v.verdict, Verdict::Verified) << v.reason;
    EXPECT_EQ(v.replay.frames, run.liveFrames);
    EXPECT_EQ(v.replay.gameTime, run.liveGameTime);
}

// An ad asked for in one run whose reward comes after the scene was loaded again: the grant names
// the run it was asked for, so it is logged and dropped, and the next run neither gets it nor has it
// in its log; the next run verifies.
TEST(RunVerify, ALateRewardNeverReachesTheNextRun) {
    Game g;
    g.eng.log().setCapture(true);
    std::vector<std::pair<runs::RunLog, runs::RunEnd>> finished;
    runs::RunRecorder recorder(
        g.eng, [&](const runs::RunLog& log, const runs::RunEnd& end) { finished.emplace_back(log, end); });
    g.eng.clock().set(*engine::DateTime::parse("2026-12-24T10:00:00"));
    g.eng.clock().setFollowsFrames(true);
    g.enterGame(1.0 / 60);
    auto click = [&g](const char* path) { g.object(path).getComponent<engine::Button>()->click(); };
    bool asked = false;
    bool reloaded = false;
    bool rewarded = false;
    std::uint64_t firstRun = 0;
    for (int frame = 0; finished.empty() && frame < 20000; ++frame) {
        if (!asked && g.object("addDeathPanel").activeSelf()) {
            asked = true;
            firstRun = g.world().object().id();
            g.ads().queueOutcomes({platform::sim::AdOutcome{}});
            click("addDeathPanel/watchAdButton");
        } else if (asked && !reloaded && g.ads().showing()) {
            // The ad is on the screen; the scene is loaded again (as a restart does) before its reward.
            g.eng.time().setTimeScale(1);
            g.eng.loadScene(scenes::kGameScene);
            reloaded = true;
        } else if (reloaded && !rewarded && g.world().object().id() != firstRun) {
            // The next run's scene is there (held while the ad covers it); now come the reward and
            // the close of the first run's ad.
            rewarded = g.ads().deliver() > 0;
        } else if (reloaded && g.object("adQuestionPanel").activeSelf()) {
            click("adQuestionPanel/yesButton");
        } else if (reloaded && g.object("addDeathPanel").activeSelf()) {
            click("addDeathPanel/declineButton");
        } else if (asked && !reloaded && g.ads().pending() > 0) {
            g.ads().deliver();  // the load, which shows the ad at the next frame
        }
        g.eng.frame(1.0 / 60);
    }
    ASSERT_TRUE(rewarded);
    ASSERT_EQ(finished.size(), 1u);
    const auto& [log, end] = finished[0];
    for (const runs::RunEvent& e : log.events)
        EXPECT_FALSE(e.kind == runs::EventKind::Outside && e.outside == second_chance::kGranted);
    int dropped = 0;
    for (const engine::LogLine& line : g.eng.log().takeCaptured())
        dropped += line.text.find("second-chance grant") != std::string::npos &&
                           line.text.find("dropped") != std::string::npos
                       ? 1
                       : 0;
    EXPECT_EQ(dropped, 1);
    const runs::Verification v =
        runs::verify(runs::encode(log), corre_test::storedRunOf(end, settings()), settings());
    EXPECT_EQ(v.verdict, Verdict::Verified) << v.reason;
    EXPECT_EQ(v.replay.score, end.score);
}

// The log keeps what the run read from the saved state: a power-up taken at the start makes the
// replay take it as well.
TEST(RunVerify, ThePowerUpAndNameOfTheRunAreReplayed) {
    const RecordedRun run = recordRun(RunPlan{}, Game::kSeed, [](Game& g) {
        g.store().setInt("Vida", 1);
        g.store().setString("InstaName", "@corre_tester");
    });
    EXPECT_EQ(run.end.name, "@corre_tester");
    EXPECT_EQ(runs::verify(run.bytes, run.stored, settings()).verdict, Verdict::Verified);
    runs::RunLog without = run.log;
    std::erase_if(without.saved, [](const runs::SavedValue& s) { return s.key == "Vida"; });
    EXPECT_EQ(runs::verify(runs::encode(without), run.stored, settings()).verdict, Verdict::Rejected);
}

}  // namespace
