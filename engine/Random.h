#pragma once
// Random: the one source of chance in the game. Seeded, so a run repeats exactly for the same seed
// and inputs; tests and the automation driver can queue exact values that the next draws return.
#include <cstdint>
#include <deque>
#include <vector>

namespace engine {

class Random {
  public:
    explicit Random(std::uint64_t seed = 1) { reseed(seed); }
    void reseed(std::uint64_t seed);
    // A fresh 64-bit seed drawn from the generator (queued values are neither used nor dropped).
    std::uint64_t drawSeed() { return next(); }
    // Reseeds the generator and keeps the queued values: a run log starts each run from its own seed.
    void restart(std::uint64_t seed);

    // Uniform integer in [min, max) (max excluded); min when the range is empty.
    int range(int min, int max);
    // Uniform float in [min, max] (both ends included).
    float range(float min, float max);

    // The next draws return these values in order (an integer draw takes the value truncated),
    // then the seeded generator takes over again.
    void queue(const std::vector<double>& values);
    std::size_t queued() const { return queued_.size(); }
    std::vector<double> queuedValues() const { return {queued_.begin(), queued_.end()}; }

  private:
    std::uint64_t next();
    std::uint64_t state_[4]{};
    std::deque<double> queued_;
};

}  // namespace engine
