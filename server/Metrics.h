#pragma once
// Counters of the service in the Prometheus text format: requests by endpoint and status, a latency
// histogram by endpoint and the number of stored runs.
#include <array>
#include <atomic>
#include <cstdint>
#include <map>
#include <mutex>
#include <string>
#include <utility>

namespace scores {

class Metrics {
  public:
    // Upper bounds of the latency buckets, in seconds.
    static constexpr std::array<double, 12> kBuckets = {0.0001, 0.00025, 0.0005, 0.001, 0.0025, 0.005,
                                                        0.01,   0.025,   0.05,   0.1,   0.5,    2.5};

    // One answered request; `endpoint` is one of a fixed set of names, never a raw path.
    void record(const std::string& endpoint, int status, double seconds);
    // The whole text, with `storedRuns` as the gauge of stored runs.
    std::string text(std::int64_t storedRuns) const;

  private:
    struct Latency {
        std::array<std::uint64_t, kBuckets.size()> buckets{};
        std::uint64_t count = 0;
        double sum = 0;
    };
    mutable std::mutex mutex_;
    std::map<std::pair<std::string, int>, std::uint64_t> requests_;
    std::map<std::string, Latency> latency_;
};

}  // namespace scores
