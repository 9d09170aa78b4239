#include "StoreSeed.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <random>
#include <thread>

#include "PostgresScoreStore.h"
#include "ScoreProtocol.h"
#include "SqliteScoreStore.h"
#include "engine/Settings.h"

namespace scores {

std::string seedName(std::uint32_t player) {
    char name[24];
    std::snprintf(name, sizeof name, "@seed%010u", player);
    return name;
}

std::string buildSeparator() {
    return engine::Settings::ofBuild().gameIdSeparator;
}

std::vector<SeedRun> seedRuns(std::uint32_t players, std::string_view separator, unsigned threads) {
    std::vector<SeedRun> runs(players);
    std::mt19937_64 random(20261231);
    // Scores spread like a game's: many low ones, few high ones, and ties all along.
    std::exponential_distribution<double> spread(1.0 / 40000.0);
    for (std::uint32_t i = 0; i < players; ++i) {
        runs[i].player = i;
        runs[i].score = static_cast<std::int32_t>(std::min(2.0e9, spread(random)));
    }
    threads = std::max(1u, threads);
    std::vector<std::thread> workers;
    for (unsigned t = 0; t < threads; ++t)
        workers.emplace_back([&, t] {
            for (std::size_t i = t; i < runs.size(); i += threads) {
                const std::string id = gameId(runs[i].score, seedName(runs[i].player), separator);
                std::memcpy(runs[i].gameId.data(), id.data(), 64);
            }
        });
    for (std::thread& w : workers)
        w.join();
    std::sort(runs.begin(), runs.end(),
              [](const SeedRun& a, const SeedRun& b) { return a.gameId < b.gameId; });
    return runs;
}

std::string seedScoreStore(std::string_view location, std::uint32_t players, std::string_view separator,
                           unsigned threads) {
    try {
        const auto runs = seedRuns(players, separator, threads);
        if (location.rfind("postgresql://", 0) == 0 || location.rfind("postgres://", 0) == 0)
            PostgresScoreStore::seed(std::string(location), runs);
        else
            SqliteScoreStore::seed(
                std::string(location.rfind("sqlite:", 0) == 0 ? location.substr(7) : location), runs);
        return {};
    } catch (const std::exception& e) {
        return e.what();
    }
}

}  // namespace scores
