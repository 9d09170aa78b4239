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

}  // namespace
