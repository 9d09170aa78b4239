// Outside events posted from other threads while the frame loop runs: each is delivered once, on
// the frame loop, at the start of a frame, and a run log notes the frame it was delivered in.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "RunFixture.h"

namespace {

TEST(OutsideEvents, PostsFromOtherThreadsAreDeliveredOnceOnTheFrameLoop) {
    corre_test::Game g;
    runs::RunRecorder recorder(g.eng, nullptr);
    g.enterGame(1.0 / 60);
    constexpr std::uint8_t kKind = 200;
    constexpr int kThreads = 4;
    constexpr int kPosts = 250;
    const std::thread::id loop = std::this_thread::get_id();
    int delivered = 0;
    bool offLoop = false;
    g.eng.setOutsideEventHandler(kKind, [&] {
        ++delivered;
        offLoop = offLoop || std::this_thread::get_id() != loop;
    });
    std::atomic<int> posted{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back([&] {
            for (int i = 0; i < kPosts; ++i) {
                g.eng.postOutsideEvent(kKind);
                ++posted;
            }
        });
    // Frames run while the posts come; once all have come, one more frame delivers the rest.
    while (posted.load() < kThreads * kPosts)
        g.eng.frame(1.0 / 60);
    for (std::thread& t : threads)
        t.join();
    g.eng.frame(1.0 / 60);
    EXPECT_EQ(delivered, kThreads * kPosts);
    EXPECT_FALSE(offLoop);
    int noted = 0;
    for (const runs::RunEvent& e : recorder.current()->events) {
        if (e.kind != runs::EventKind::Outside) continue;
        EXPECT_EQ(e.outside, kKind);
        EXPECT_LT(e.frame, recorder.current()->frames.size());
        ++noted;
    }
    EXPECT_EQ(noted, kThreads * kPosts);
}

TEST(OutsideEvents, AKindWithoutAHandlerIsLoggedAndDropped) {
    corre_test::Game g;
    g.eng.postOutsideEvent(201);
    std::thread([&] { g.eng.postOutsideEvent(202); }).join();
    g.eng.frame(1.0 / 60);
    int errors = 0;
    for (const engine::LogLine& line : g.eng.log().takeCaptured())
        errors += line.text.find("has no handler") != std::string::npos ? 1 : 0;
    EXPECT_EQ(errors, 2);
}

// A replay lets only its log's outside events reach the run: a post from a service that the
// replayed scenes started is dropped.
TEST(OutsideEvents, WhileReplayingOnlyTheReplaysOwnAreDelivered) {
    corre_test::Game g;
    int delivered = 0;
    g.eng.setOutsideEventHandler(203, [&] { ++delivered; });
    g.eng.setReplaying(true);
    std::thread([&] { g.eng.postOutsideEvent(203); }).join();
    g.eng.frame(1.0 / 60);
    EXPECT_EQ(delivered, 0);
    g.eng.replayOutsideEvent(203);
    g.eng.frame(1.0 / 60);
    EXPECT_EQ(delivered, 1);
}

// The hold behind a full-screen ad: from the frame it comes through, game time stands still whatever
// the time scale (the run controller's game time and score with it), while frames and their real
// time go on; the release lets the run go on from where it stood. Both are noted with their frame.
TEST(OutsideEvents, AHoldStopsGameTimeWhateverTheTimeScaleUntilItsRelease) {
    corre_test::Game g;
    runs::RunRecorder recorder(g.eng, nullptr);
    g.startRun(1.0 / 60);
    g.noSpawns();
    g.step(30);
    for (float scale : {1.0f, 0.5f, 2.0f}) {
        SCOPED_TRACE(scale);
        g.eng.time().setTimeScale(scale);
        std::thread([&] { g.eng.postOutsideEvent(engine::kHoldGameTime); }).join();
        const double gameTime = g.eng.time().timePrecise();
        const float score = g.world().score;
        const float unscaled = g.eng.time().unscaledTime();
        const std::uint64_t frames = g.eng.time().frameCount();
        g.step(60);
        EXPECT_TRUE(g.eng.gameTimeHeld());
        EXPECT_EQ(g.eng.time().timePrecise(), gameTime);
        EXPECT_EQ(g.world().score, score);
        EXPECT_EQ(g.eng.time().frameCount(), frames + 60);
        EXPECT_GT(g.eng.time().unscaledTime(), unscaled + 0.9f);
        EXPECT_EQ(g.eng.time().timeScale(), scale);  // the hold is not the time scale
        std::thread([&] { g.eng.postOutsideEvent(engine::kReleaseGameTime); }).join();
        const double releasedAt = g.eng.time().unscaledTime();
        g.step(60);
        EXPECT_FALSE(g.eng.gameTimeHeld());
        // Game time goes on from where it stood, at the time scale, from the release's frame on.
        EXPECT_NEAR(g.eng.time().timePrecise() - gameTime, scale * (g.eng.time().unscaledTime() - releasedAt),
                    1e-4);
        EXPECT_GT(g.world().score, score);
    }
    int holds = 0, releases = 0;
    for (const runs::RunEvent& e : recorder.current()->events) {
        holds += e.kind == runs::EventKind::Outside && e.outside == engine::kHoldGameTime ? 1 : 0;
        releases += e.kind == runs::EventKind::Outside && e.outside == engine::kReleaseGameTime ? 1 : 0;
    }
    EXPECT_EQ(holds, 3);
    EXPECT_EQ(releases, 3);
}

// An event whose take refuses it (a grant for a run that has ended) is dropped with a log line: its
// handler does not run and the run log does not note it. One that its take accepts is handled.
TEST(OutsideEvents, AnEventItsTakeRefusesIsDroppedAndNotNoted) {
    corre_test::Game g;
    runs::RunRecorder recorder(g.eng, nullptr);
    g.enterGame(1.0 / 60);
    constexpr std::uint8_t kKind = 204;
    int handled = 0;
    g.eng.setOutsideEventHandler(kKind, [&] { ++handled; });
    g.eng.log().takeCaptured();
    std::thread([&] {
        g.eng.postOutsideEvent(kKind, [] { return false; });
        g.eng.postOutsideEvent(kKind, [] { return true; });
    }).join();
    g.eng.frame(1.0 / 60);
    EXPECT_EQ(handled, 1);
    int noted = 0;
    for (const runs::RunEvent& e : recorder.current()->events)
        noted += e.kind == runs::EventKind::Outside && e.outside == kKind ? 1 : 0;
    EXPECT_EQ(noted, 1);
    int dropped = 0;
    for (const engine::LogLine& line : g.eng.log().takeCaptured())
        dropped +=
            line.text.find("no longer belongs to the game and is dropped") != std::string::npos ? 1 : 0;
    EXPECT_EQ(dropped, 1);
}

}  // namespace
