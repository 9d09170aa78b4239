#include "engine/Random.h"

#include <cmath>

namespace engine {

namespace {
std::uint64_t splitmix(std::uint64_t& x) {
    std::uint64_t z = (x += 0x9e3779b97f4a7c15ULL);
    z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ULL;
    z = (z ^ (z >> 27)) * 0x94d049bb133111ebULL;
    return z ^ (z >> 31);
}
std::uint64_t rotl(std::uint64_t x, int k) {
    return (x << k) | (x >> (64 - k));
}
}  // namespace

void Random::reseed(std::uint64_t seed) {
    for (auto& s : state_)
        s = splitmix(seed);
    queued_.clear();
}

void Random::restart(std::uint64_t seed) {
    for (auto& s : state_)
        s = splitmix(seed);
}

// xoshiro256** : fast, well distributed, and the same on every platform.
std::uint64_t Random::next() {
    const std::uint64_t result = rotl(state_[1] * 5, 7) * 9;
    const std::uint64_t t = state_[1] << 17;
    state_[2] ^= state_[0];
    state_[3] ^= state_[1];
    state_[1] ^= state_[2];
    state_[0] ^= state_[3];
    state_[2] ^= t;
    state_[3] = rotl(state_[3], 45);
    return result;
}

int Random::range(int min, int max) {
    if (!queued_.empty()) {
        const double v = std::trunc(queued_.front());
        queued_.pop_front();
        if (max <= min || !(v > min)) return min;  // NaN too
        if (v >= max) return max - 1;
        return static_cast<int>(v);
    }
    if (max <= min) return min;
    const auto span = static_cast<std::uint64_t>(static_cast<std::int64_t>(max) - min);
    // Rejection sampling: draws from the largest multiple of span, so every value is equally likely.
    const std::uint64_t limit = UINT64_MAX - UINT64_MAX % span;
    std::uint64_t r = next();
    while (r >= limit)
        r = next();
    return static_cast<int>(min + static_cast<std::int64_t>(r % span));
}

float Random::range(float min, float max) {
    if (!queued_.empty()) {
        const double v = queued_.front();
        queued_.pop_front();
        if (!(v > min)) return min;  // NaN too
        if (v >= max) return max;
        return static_cast<float>(v);
    }
    // 24 random bits over [0, 2^24 - 1] give a fraction in [0, 1] with both ends reachable.
    const double unit = static_cast<double>(next() >> 40) / static_cast<double>((1u << 24) - 1);
    return static_cast<float>(min + (static_cast<double>(max) - min) * unit);
}

void Random::queue(const std::vector<double>& values) {
    queued_.insert(queued_.end(), values.begin(), values.end());
}

}  // namespace engine
