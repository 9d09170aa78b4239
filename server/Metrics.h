#pragma once
// Counters of the service in the Prometheus text format: requests by endpoint and status, a latency
// histogram by endpoint and the number of stored runs. Recording takes no lock: every counter is
// an atomic of its own.
#include <array>
#include <atomic>
#include <cstdint>
#include <string>

namespace scores {

// The service's endpoints: metric labels come from this fixed set, never from raw paths.
enum class Endpoint {
    NewScore,
    TopScores,
    CheckVersion,
    Healthz,
    Metrics,
    Page,
    Avatars,
    RunLog,
    RunStatus,
    Runs,  // kept logs of verified runs, for watching
    Other
};
inline constexpr std::size_t kEndpointCount = 11;
const char* endpointName(Endpoint endpoint);

class Metrics {
  public:
    // Upper bounds of the latency buckets, in seconds.
    static constexpr std::array<double, 12> kBuckets = {0.0001, 0.00025, 0.0005, 0.001, 0.0025, 0.005,
                                                        0.01,   0.025,   0.05,   0.1,   0.5,    2.5};

    // One answered request.
    void record(Endpoint endpoint, int status, double seconds);
    // One verified run log: its verdict (0 verified, 1 rejected, 2 unverified) and the wall time
    // its verification took.
    void recordVerification(std::size_t verdict, double seconds);
    // The whole text, with `storedRuns` as the gauge of stored runs and `pendingRuns` as that of
    // run logs waiting for or in verification.
    std::string text(std::int64_t storedRuns, std::int64_t pendingRuns = 0) const;

  private:
    static constexpr int kLowestStatus = 100, kStatuses = 500;  // 100 to 599
    struct PerEndpoint {
        std::array<std::atomic<std::uint64_t>, kStatuses> byStatus{};
        std::array<std::atomic<std::uint64_t>, kBuckets.size() + 1> buckets{};  // the last: beyond all
        std::atomic<std::uint64_t> count{0};
        std::atomic<std::uint64_t> nanos{0};
    };
    std::array<PerEndpoint, kEndpointCount> per_{};
    static constexpr std::array<double, 8> kVerifyBuckets = {0.001, 0.0025, 0.005, 0.01, 0.025, 0.05, 0.1, 1};
    std::array<std::atomic<std::uint64_t>, 3> verdicts_{};
    std::array<std::atomic<std::uint64_t>, kVerifyBuckets.size() + 1> verifyBuckets_{};
    std::atomic<std::uint64_t> verifyNanos_{0};
};

}  // namespace scores
