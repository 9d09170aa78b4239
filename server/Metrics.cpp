#include "Metrics.h"

#include <cstdio>
#include <set>

namespace scores {

void Metrics::record(const std::string& endpoint, int status, double seconds) {
    std::lock_guard lock(mutex_);
    ++requests_[{endpoint, status}];
    Latency& latency = latency_[endpoint];
    for (std::size_t i = 0; i < kBuckets.size(); ++i)
        if (seconds <= kBuckets[i]) ++latency.buckets[i];
    ++latency.count;
    latency.sum += seconds;
}

std::string Metrics::text(std::int64_t storedRuns) const {
    std::lock_guard lock(mutex_);
    std::string out;
    char line[256];
    out += "# HELP corre_scores_requests_total Requests answered, by endpoint and status.\n";
    out += "# TYPE corre_scores_requests_total counter\n";
    for (const auto& [key, count] : requests_) {
        std::snprintf(line, sizeof line, "corre_scores_requests_total{endpoint=\"%s\",status=\"%d\"} %llu\n",
                      key.first.c_str(), key.second, static_cast<unsigned long long>(count));
        out += line;
    }
    out += "# HELP corre_scores_request_seconds Time from a request read to its answer ready.\n";
    out += "# TYPE corre_scores_request_seconds histogram\n";
    for (const auto& [endpoint, latency] : latency_) {
        // Buckets are counted separately above and are cumulative by construction.
        for (std::size_t i = 0; i < kBuckets.size(); ++i) {
            std::snprintf(line, sizeof line,
                          "corre_scores_request_seconds_bucket{endpoint=\"%s\",le=\"%g\"} %llu\n",
                          endpoint.c_str(), kBuckets[i], static_cast<unsigned long long>(latency.buckets[i]));
            out += line;
        }
        std::snprintf(line, sizeof line,
                      "corre_scores_request_seconds_bucket{endpoint=\"%s\",le=\"+Inf\"} %llu\n",
                      endpoint.c_str(), static_cast<unsigned long long>(latency.count));
        out += line;
        std::snprintf(line, sizeof line, "corre_scores_request_seconds_sum{endpoint=\"%s\"} %.9g\n",
                      endpoint.c_str(), latency.sum);
        out += line;
        std::snprintf(line, sizeof line, "corre_scores_request_seconds_count{endpoint=\"%s\"} %llu\n",
                      endpoint.c_str(), static_cast<unsigned long long>(latency.count));
        out += line;
    }
    out += "# HELP corre_scores_stored_runs Runs in the store.\n";
    out += "# TYPE corre_scores_stored_runs gauge\n";
    out += "corre_scores_stored_runs " + std::to_string(storedRuns) + "\n";
    return out;
}

}  // namespace scores
