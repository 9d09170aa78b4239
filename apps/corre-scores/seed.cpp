// corre-scores-seed: fills an empty score store with synthetic verified players straight into its
// tables (not through HTTP), for measuring the boards at millions of players.
//   corre-scores-seed --store LOCATION --players N [--threads T]
// LOCATION is what corre-scores --store takes (an SQLite file or a postgresql:// address).
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "StoreSeed.h"

int main(int argc, char** argv) {
    std::string store;
    long long players = -1;
    unsigned threads = 3;
    for (int i = 1; i + 1 < argc; i += 2) {
        const std::string flag = argv[i], value = argv[i + 1];
        if (flag == "--store")
            store = value;
        else if (flag == "--players")
            players = std::atoll(value.c_str());
        else if (flag == "--threads")
            threads = static_cast<unsigned>(std::atoi(value.c_str()));
    }
    if (store.empty() || players < 0 || players > 4000000000LL || (argc - 1) % 2 != 0) {
        std::fprintf(stderr, "usage: corre-scores-seed --store LOCATION --players N [--threads T]\n");
        return 2;
    }
    const auto started = std::chrono::steady_clock::now();
    const std::string error =
        scores::seedScoreStore(store, static_cast<std::uint32_t>(players), scores::buildSeparator(), threads);
    if (!error.empty()) {
        std::fprintf(stderr, "corre-scores-seed: %s\n", error.c_str());
        return 1;
    }
    std::printf("seeded %lld players in %.1f s\n", players,
                std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count());
    return 0;
}
