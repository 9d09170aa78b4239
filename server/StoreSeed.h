#pragma once
// Synthetic players written straight into a store, for measuring the boards at sizes that real
// sending through HTTP would take hours to reach: player i is named "@seed" and i in ten digits,
// has one run with a random score (fixed seed: the same store every time) and a valid game id,
// stored now and marked verified, so that the board players see is the one measured.
#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace scores {

struct SeedRun {
    std::array<char, 64> gameId;
    std::int32_t score;
    std::uint32_t player;
};

// The runs in the order they are stored (by game id, so that the key's index grows at its end);
// run i of the result gets the id i + 1.
std::vector<SeedRun> seedRuns(std::uint32_t players, std::string_view separator, unsigned threads);
std::string seedName(std::uint32_t player);
// The game id separator of the build's settings, which the seeded game ids are made with.
std::string buildSeparator();

// Fills an empty store at `location` (as openScoreStore takes it) with the players; returns what
// went wrong, empty on success.
std::string seedScoreStore(std::string_view location, std::uint32_t players, std::string_view separator,
                           unsigned threads);

}  // namespace scores
