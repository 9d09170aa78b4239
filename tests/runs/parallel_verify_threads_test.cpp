// Verifications on several threads at once, as the score service's workers run them: every engine
// keeps to its own thread, so each replay gives the run's own result.
#include <gtest/gtest.h>

#include <thread>
#include <vector>

#include "RunFixture.h"
#include "engine/Settings.h"

namespace {

TEST(ParallelVerify, ReplaysOnSeveralThreadsDoNotDisturbEachOther) {
    using corre_test::RunPlan;
    RunPlan shortRun;
    shortRun.autoplay = false;
    RunPlan longer;
    longer.playSeconds = 8;
    const corre_test::RecordedRun runs[] = {corre_test::recordRun(shortRun),
                                            corre_test::recordRun(longer, 99)};
    ASSERT_NE(runs[0].end.score, runs[1].end.score);
    const engine::Settings settings = engine::Settings::ofBuild();
    constexpr int kThreads = 4;
    std::vector<std::vector<runs::Verification>> results(kThreads);
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back([&, t] {
            for (int i = 0; i < 3; ++i) {
                const auto& run = runs[(t + i) % 2];
                results[static_cast<std::size_t>(t)].push_back(runs::verify(run.bytes, run.stored, settings));
            }
        });
    for (std::thread& t : threads)
        t.join();
    for (int t = 0; t < kThreads; ++t) {
        for (int i = 0; i < 3; ++i) {
            const runs::Verification& v = results[static_cast<std::size_t>(t)][static_cast<std::size_t>(i)];
            EXPECT_EQ(v.verdict, runs::Verdict::Verified) << v.reason;
            EXPECT_EQ(v.replay.score, runs[(t + i) % 2].end.score);
        }
    }
}

}  // namespace
