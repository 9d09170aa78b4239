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

    // The next draws return these values in order, then the seeded generator takes over again. A
    // queued value is brought into the range of the draw that takes it (an integer draw truncates it
    // first; NaN gives the range's low end), so a draw never leaves its range: callers index lists
    // with integer draws.
    void queue(const std::vector<double>& values);
    std::size_t queued() const { return queued_.size(); }
    std::vector<double> queuedValues() const { return {queued_.begin(), queued_.end()}; }

  private:
    std::uint64_t next();
    std::uint64_t state_[4]{};
    std::deque<double> queued_;
};

}  // namespace engine
