#include "Metrics.h"

#include <algorithm>
#include <cstdio>

namespace scores {

const char* endpointName(Endpoint endpoint) {
    static const char* const kNames[kEndpointCount] = {"new-score",  "top-scores", "check-version", "healthz",
                                                       "metrics",    "page",       "avatars",       "run-log",
                                                       "run-status", "runs",       "other"};
    return kNames[static_cast<std::size_t>(endpoint)];
}

void Metrics::record(Endpoint endpoint, int status, double seconds) {
    PerEndpoint& e = per_[static_cast<std::size_t>(endpoint)];
    // Out-of-range statuses are counted at the nearest end, which keeps the index inside byStatus:
    // 404 gives 304, 99 gives 0 and 700 gives 499.
    const int index = std::clamp(status, kLowestStatus, kLowestStatus + kStatuses - 1) - kLowestStatus;
    e.byStatus[static_cast<std::size_t>(index)].fetch_add(1, std::memory_order_relaxed);
    // Finds the first bound not below the time, as "le" includes its bound: 0.001 s falls in
    // bucket 3, 0.003 s in bucket 5 (up to 0.005), and 3 s in the extra bucket 12.
    const auto bucket = static_cast<std::size_t>(std::lower_bound(kBuckets.begin(), kBuckets.end(), seconds) -
                                                 kBuckets.begin());
    e.buckets[bucket].fetch_add(1, std::memory_order_relaxed);
    e.count.fetch_add(1, std::memory_order_relaxed);
    // The sum is kept in whole nanoseconds so that it fits an integer atomic: 0.0015 s adds
    // 1500000. A negative time adds nothing, since converting it to unsigned would be undefined.
    e.nanos.fetch_add(static_cast<std::uint64_t>(std::max(0.0, seconds) * 1e9), std::memory_order_relaxed);
}

void Metrics::recordVerification(std::size_t verdict, double seconds) {
    if (verdict < verdicts_.size()) verdicts_[verdict].fetch_add(1, std::memory_order_relaxed);
    const auto bucket = static_cast<std::size_t>(
        std::lower_bound(kVerifyBuckets.begin(), kVerifyBuckets.end(), seconds) - kVerifyBuckets.begin());
    verifyBuckets_[bucket].fetch_add(1, std::memory_order_relaxed);
    verifyNanos_.fetch_add(static_cast<std::uint64_t>(std::max(0.0, seconds) * 1e9),
                           std::memory_order_relaxed);
}

std::string Metrics::text(std::int64_t storedRuns, std::int64_t pendingRuns) const {
    std::string out;
    char line[256];
    out += "# HELP corre_scores_requests_total Requests answered, by endpoint and status.\n";
    out += "# TYPE corre_scores_requests_total counter\n";
    for (std::size_t i = 0; i < kEndpointCount; ++i)
        for (int s = 0; s < kStatuses; ++s) {
            const std::uint64_t n =
                per_[i].byStatus[static_cast<std::size_t>(s)].load(std::memory_order_relaxed);
            if (n == 0) continue;
            std::snprintf(line, sizeof line,
                          "corre_scores_requests_total{endpoint=\"%s\",status=\"%d\"} %llu\n",
                          endpointName(static_cast<Endpoint>(i)), s + kLowestStatus,
                          static_cast<unsigned long long>(n));
            out += line;
        }
    out += "# HELP corre_scores_request_seconds Time from a request read to its answer ready.\n";
    out += "# TYPE corre_scores_request_seconds histogram\n";
    for (std::size_t i = 0; i < kEndpointCount; ++i) {
        const PerEndpoint& e = per_[i];
        const std::uint64_t count = e.count.load(std::memory_order_relaxed);
        if (count == 0) continue;
        const char* name = endpointName(static_cast<Endpoint>(i));
        std::uint64_t cumulative = 0;
        for (std::size_t b = 0; b < kBuckets.size(); ++b) {
            cumulative += e.buckets[b].load(std::memory_order_relaxed);
            std::snprintf(line, sizeof line,
                          "corre_scores_request_seconds_bucket{endpoint=\"%s\",le=\"%g\"} %llu\n", name,
                          kBuckets[b], static_cast<unsigned long long>(cumulative));
            out += line;
        }
        cumulative += e.buckets[kBuckets.size()].load(std::memory_order_relaxed);
        // Counters are read one by one while requests go on: +Inf and count agree with the buckets.
        std::snprintf(line, sizeof line,
                      "corre_scores_request_seconds_bucket{endpoint=\"%s\",le=\"+Inf\"} %llu\n", name,
                      static_cast<unsigned long long>(cumulative));
        out += line;
        std::snprintf(line, sizeof line, "corre_scores_request_seconds_sum{endpoint=\"%s\"} %.9f\n", name,
                      static_cast<double>(e.nanos.load(std::memory_order_relaxed)) / 1e9);
        out += line;
        std::snprintf(line, sizeof line, "corre_scores_request_seconds_count{endpoint=\"%s\"} %llu\n", name,
                      static_cast<unsigned long long>(cumulative));
        out += line;
    }
    out += "# HELP corre_scores_stored_runs Runs in the store.\n";
    out += "# TYPE corre_scores_stored_runs gauge\n";
    out += "corre_scores_stored_runs " + std::to_string(storedRuns) + "\n";
    out += "# HELP corre_scores_run_verifications_total Run logs verified, by verdict.\n";
    out += "# TYPE corre_scores_run_verifications_total counter\n";
    static const char* const kVerdicts[] = {"verified", "rejected", "unverified"};
    for (std::size_t v = 0; v < verdicts_.size(); ++v)
        out += std::string("corre_scores_run_verifications_total{verdict=\"") + kVerdicts[v] + "\"} " +
               std::to_string(verdicts_[v].load(std::memory_order_relaxed)) + "\n";
    out += "# HELP corre_scores_runs_pending Run logs waiting for or in verification.\n";
    out += "# TYPE corre_scores_runs_pending gauge\n";
    out += "corre_scores_runs_pending " + std::to_string(pendingRuns) + "\n";
    out += "# HELP corre_scores_verification_seconds Wall time of one run log's verification.\n";
    out += "# TYPE corre_scores_verification_seconds histogram\n";
    std::uint64_t cumulative = 0;
    for (std::size_t b = 0; b < kVerifyBuckets.size(); ++b) {
        cumulative += verifyBuckets_[b].load(std::memory_order_relaxed);
        std::snprintf(line, sizeof line, "corre_scores_verification_seconds_bucket{le=\"%g\"} %llu\n",
                      kVerifyBuckets[b], static_cast<unsigned long long>(cumulative));
        out += line;
    }
    cumulative += verifyBuckets_[kVerifyBuckets.size()].load(std::memory_order_relaxed);
    std::snprintf(line, sizeof line, "corre_scores_verification_seconds_bucket{le=\"+Inf\"} %llu\n",
                  static_cast<unsigned long long>(cumulative));
    out += line;
    std::snprintf(line, sizeof line, "corre_scores_verification_seconds_sum %.9f\n",
                  static_cast<double>(verifyNanos_.load(std::memory_order_relaxed)) / 1e9);
    out += line;
    out += "corre_scores_verification_seconds_count " + std::to_string(cumulative) + "\n";
    return out;
}

}  // namespace scores
