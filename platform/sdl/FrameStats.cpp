/*
 * Condenses the collected frame, work and drawing times into percentiles, means and maxima, and
 * formats them as a text report.
 */
#include "platform/sdl/FrameStats.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <numeric>

namespace platform::sdl {

// Takes the samples by value, so sorting leaves the caller's recording order alone.
double FrameStats::percentile(std::vector<double> samples, double q) {
    if (samples.empty()) return 0;
    std::sort(samples.begin(), samples.end());
    // Nearest rank, so the result is a measured sample and not an interpolation. With 4 samples, q
    // 0.5 gives rank 2, index 1; with 10, q 0.99 gives 9.9, rank 10, the largest.
    const double rank = std::ceil(std::clamp(q, 0.0, 1.0) * static_cast<double>(samples.size()));
    const std::size_t i = rank < 1 ? 0 : static_cast<std::size_t>(rank) - 1;
    return samples[std::min(i, samples.size() - 1)];
}

std::size_t FrameStats::framesOverBudget() const {
    return static_cast<std::size_t>(
        std::count_if(work_.begin(), work_.end(), [](double ms) { return ms > kBudgetMs; }));
}

std::string FrameStats::report() const {
    // Each list is tested on its own, since an empty one would mean dividing by zero here or
    // dereferencing the end iterator below.
    const double drawMean = draws_.empty() ? 0
                                           : std::accumulate(draws_.begin(), draws_.end(), 0.0) /
                                                 static_cast<double>(draws_.size());
    const double frameMax = frames_.empty() ? 0 : *std::max_element(frames_.begin(), frames_.end());
    const double workMax = work_.empty() ? 0 : *std::max_element(work_.begin(), work_.end());
    char buf[768];
    // Arguments must keep the order and types of the format. Text beyond the buffer would be cut
    // off, not overrun it.
    std::snprintf(buf, sizeof buf,
                  "frame statistics (%zu frames)\n"
                  "  frame time   p50 %.2f ms   p99 %.2f ms   max %.2f ms   (from one frame to the next)\n"
                  "  frame work   p50 %.2f ms   p99 %.2f ms   max %.2f ms   (events, update, drawing)\n"
                  "  over budget  %zu frames whose work took over %.1f ms\n"
                  "  drawing CPU  mean %.3f ms   p99 %.3f ms\n",
                  frames_.size(), percentile(frames_, 0.5), percentile(frames_, 0.99), frameMax,
                  percentile(work_, 0.5), percentile(work_, 0.99), workMax, framesOverBudget(), kBudgetMs,
                  drawMean, percentile(draws_, 0.99));
    return buf;
}

}  // namespace platform::sdl
