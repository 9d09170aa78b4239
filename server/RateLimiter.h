#pragma once
// A token bucket per client address: `rate` requests a second on average, bursts of up to `burst`.
#include <chrono>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>

namespace scores {

struct RateLimit {
    double rate = 0;   // tokens per second; 0 turns the limit off
    double burst = 0;  // bucket size
};

// "RATE" or "RATE/BURST" (a lone RATE gets a burst of twice the rate, at least 1); nothing when
// malformed.
std::optional<RateLimit> parseRateLimit(std::string_view text);

class RateLimiter {
  public:
    using TimePoint = std::chrono::steady_clock::time_point;
    explicit RateLimiter(RateLimit limit) : limit_(limit) {}

    // Takes `cost` tokens (at most the burst) for `client` at `now`. Nothing when allowed;
    // otherwise the seconds until there are enough (at least 1, rounded up), for Retry-After.
    std::optional<int> take(std::string_view client, TimePoint now, double cost = 1);

  private:
    struct Bucket {
        double tokens;
        TimePoint last;
    };
    RateLimit limit_;
    std::mutex mutex_;
    std::unordered_map<std::string, Bucket> buckets_;
};

}  // namespace scores
