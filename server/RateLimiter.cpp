#include "RateLimiter.h"

#include <algorithm>
#include <charconv>
#include <cmath>

namespace scores {

namespace {

std::optional<double> number(std::string_view text) {
    double value = 0;
    const auto [ptr, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    // Rejects trailing text such as "5x", and the "inf" and "nan" that from_chars accepts.
    if (ec != std::errc() || ptr != text.data() + text.size() || !std::isfinite(value) || value < 0)
        return std::nullopt;
    return value;
}

// Buckets that have filled up again are dropped once the table grows past this many addresses.
constexpr std::size_t kPruneAt = 65536;

}  // namespace

std::optional<RateLimit> parseRateLimit(std::string_view text) {
    const auto slash = text.find('/');
    const auto rate = number(text.substr(0, slash));
    if (!rate) return std::nullopt;
    // "5" gives a burst of 10; "0.2" gives 1, since 0.4 could never hold a whole token.
    RateLimit limit{*rate, std::max(1.0, *rate * 2)};
    if (slash != std::string_view::npos) {
        const auto burst = number(text.substr(slash + 1));
        if (!burst || (*rate > 0 && *burst < 1)) return std::nullopt;
        limit.burst = *burst;
    }
    return limit;
}

std::optional<int> RateLimiter::take(std::string_view client, TimePoint now, double cost) {
    if (limit_.rate <= 0) return std::nullopt;
    cost = std::min(cost, limit_.burst);
    std::lock_guard lock(mutex_);
    if (buckets_.size() >= kPruneAt) {
        for (auto it = buckets_.begin(); it != buckets_.end();) {
            const double seconds = std::chrono::duration<double>(now - it->second.last).count();
            if (it->second.tokens + seconds * limit_.rate >= limit_.burst)
                it = buckets_.erase(it);
            else
                ++it;
        }
    }
    auto [it, fresh] = buckets_.try_emplace(std::string(client), Bucket{limit_.burst, now});
    Bucket& bucket = it->second;
    if (!fresh && now > bucket.last) {
        const double seconds = std::chrono::duration<double>(now - bucket.last).count();
        bucket.tokens = std::min(limit_.burst, bucket.tokens + seconds * limit_.rate);
        bucket.last = now;
    }
    if (bucket.tokens >= cost) {
        bucket.tokens -= cost;
        return std::nullopt;
    }
    const double wait = (cost - bucket.tokens) / limit_.rate;
    return std::max(1, static_cast<int>(std::ceil(wait)));
}

}  // namespace scores
