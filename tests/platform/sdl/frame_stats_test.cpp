// Frame statistics: percentiles by nearest rank, and a frame over budget is one whose work took
// longer than a display period (the wait for the display doesn't count).
#include <gtest/gtest.h>

#include "platform/sdl/FrameStats.h"

namespace {

using platform::sdl::FrameStats;

TEST(FrameStats, PercentilesByNearestRank) {
    const std::vector<double> samples{5, 1, 4, 2, 3, 10, 9, 8, 7, 6};
    EXPECT_EQ(FrameStats::percentile(samples, 0.5), 5);
    EXPECT_EQ(FrameStats::percentile(samples, 0.99), 10);
    EXPECT_EQ(FrameStats::percentile(samples, 0.0), 1);
    EXPECT_EQ(FrameStats::percentile({}, 0.5), 0);
}

TEST(FrameStats, OverBudgetCountsFramesWhoseWorkWasTooLong) {
    FrameStats stats;
    for (double interval : {16.6, 16.7, 20.0, 33.4})
        stats.addFrame(interval);  // late, but not from work
    for (double work : {0.5, 16.7, 16.8, 40.0})
        stats.addWork(work);
    EXPECT_EQ(stats.framesOverBudget(), 2u);
    const std::string report = stats.report();
    EXPECT_NE(report.find("2 frames whose work took over 16.7 ms"), std::string::npos) << report;
    EXPECT_NE(report.find("frame work"), std::string::npos) << report;
}

}  // namespace
