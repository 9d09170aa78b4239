// Durable inserts per second of the score service's stores: many runs in flight at once (as many
// clients would send them), each counted once its commit has returned, so every counted run is on
// disk. SQLite in a fresh file under the system temp folder (or $CORRE_BENCH_DIR); PostgreSQL on
// the server named by $CORRE_SCORES_BENCH_POSTGRES (bench/scores-http.sh starts one), skipped
// without it. The figure is wall-clock inserts per second; the CPU time shown is this process's
// threads only (not the PostgreSQL server's).
#include <unistd.h>

#include <atomic>
#include <condition_variable>
#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <random>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include "ScoreProtocol.h"
#include "ScoreStore.h"
#include "engine/Settings.h"

namespace {

namespace fs = std::filesystem;

// Players of the benchmark: names with their game ids for the score 1234.
struct Player {
    std::string name, id;
};

// Keeps `window` inserts in flight until `total` have completed.
void insertMany(scores::ScoreStore& store, std::int64_t total, int window, std::int64_t& serial,
                const std::vector<Player>& players) {
    std::mutex mutex;
    std::condition_variable done;
    std::int64_t inFlight = 0, completed = 0, failed = 0;
    std::string firstError;
    for (std::int64_t sent = 0; sent < total; ++sent) {
        {
            std::unique_lock lock(mutex);
            done.wait(lock, [&] { return inFlight < window; });
            ++inFlight;
        }
        // A thousand players with ever later times: every run is a new one.
        const std::int64_t n = serial++;
        const Player& player = players[static_cast<std::size_t>(n) % players.size()];
        scores::Run run{1234, player.name, "", "", player.id};
        char start[32], end[32];
        std::snprintf(start, sizeof start, "2026-%02d-%02dT%02d:%02d:%02d",
                      1 + static_cast<int>(n / 2678400 % 12), 1 + static_cast<int>(n / 86400 % 28),
                      static_cast<int>(n / 3600 % 24), static_cast<int>(n / 60 % 60),
                      static_cast<int>(n % 60));
        std::snprintf(end, sizeof end, "%04d-01-01T00:00:00", 2000 + static_cast<int>(n / 31536000));
        run.startedAt = start;
        run.endedAt = end;
        store.insert(std::move(run), [&](scores::InsertOutcome outcome, const std::string& error) {
            std::lock_guard lock(mutex);
            if (outcome != scores::InsertOutcome::Stored && failed++ == 0) firstError = error;
            ++completed;
            --inFlight;
            done.notify_all();
        });
    }
    std::unique_lock lock(mutex);
    done.wait(lock, [&] { return completed == total; });
    if (failed) throw std::runtime_error(std::to_string(failed) + " inserts were not stored: " + firstError);
}

void runBench(benchmark::State& state, const std::string& location) {
    std::string error;
    auto store = scores::openScoreStore(location, error);
    if (!store) {
        state.SkipWithError(error.c_str());
        return;
    }
    const std::string separator = engine::Settings::ofBuild().gameIdSeparator;
    std::vector<Player> players;
    // Names of this process only, so that runs stored by an earlier one are never met again.
    const std::string tag = std::to_string(std::random_device{}() % 1000000);
    for (int i = 0; i < 1000; ++i) {
        const std::string name = "@bench" + tag + "_" + std::to_string(i);
        players.push_back({name, scores::gameId(1234, name, separator)});
    }
    std::int64_t serial = 0;
    // Fewer runs when few are in flight: one at a time, each waits for its own flush.
    const std::int64_t kBatch = std::min<std::int64_t>(20000, 500 * state.range(0));
    for (auto _ : state)
        insertMany(*store, kBatch, static_cast<int>(state.range(0)), serial, players);
    state.SetItemsProcessed(state.iterations() * kBatch);
    store->close();
}

void BM_SqliteDurableInserts(benchmark::State& state) {
    const char* base = std::getenv("CORRE_BENCH_DIR");
    const fs::path dir =
        (base && *base ? fs::path(base) : fs::temp_directory_path()) /
        ("corre-scores-bench-" + std::to_string(::getpid()) + "-" + std::to_string(std::random_device{}()));
    fs::create_directories(dir);
    runBench(state, "sqlite:" + (dir / "scores.sqlite").string());
    fs::remove_all(dir);
}

void BM_PostgresDurableInserts(benchmark::State& state) {
    const char* url = std::getenv("CORRE_SCORES_BENCH_POSTGRES");
    if (!url) {
        state.SkipWithError("CORRE_SCORES_BENCH_POSTGRES is not set");
        return;
    }
    runBench(state, url);
}

// Reading the board's first 100 rows and the window around a name, from an SQLite file of
// range(0) runs of 1000 names, every other run verified: range(1) 0 reads the board of every run,
// 1 the board of verified runs (each name's best verified run, ranked at each read).
void BM_SqliteBoardRead(benchmark::State& state) {
    const fs::path dir = fs::temp_directory_path() / ("corre-scores-bench-" + std::to_string(::getpid()) +
                                                      "-" + std::to_string(std::random_device{}()));
    fs::create_directories(dir);
    const std::string file = (dir / "scores.sqlite").string();
    {
        std::string error;
        auto store = scores::openScoreStore("sqlite:" + file, error);
        if (!store) {
            state.SkipWithError(error.c_str());
            return;
        }
        const std::string separator = engine::Settings::ofBuild().gameIdSeparator;
        std::vector<Player> players;
        for (int i = 0; i < 1000; ++i) {
            const std::string name = "@board" + std::to_string(i);
            players.push_back({name, scores::gameId(1234, name, separator)});
        }
        std::int64_t serial = 0;
        insertMany(*store, state.range(0), 1024, serial, players);
        store->close();
    }
    // The verdicts in one transaction (one by one, each would wait for its own sync); each name's
    // best verified run is then made from them by the schema's migration, as for a store of before.
    sqlite3* db = nullptr;
    sqlite3_open(file.c_str(), &db);
    sqlite3_exec(db,
                 "UPDATE runs SET verification = 'verified' WHERE id % 2 = 0; DROP TABLE best_verified; "
                 "UPDATE schema_version SET version = 2",
                 nullptr, nullptr, nullptr);
    sqlite3_close(db);

    std::string error;
    auto store = scores::openScoreStore("sqlite:" + file, error);
    const bool verified = state.range(1) == 1;
    for (auto _ : state) {
        auto top = verified ? store->topVerified(100) : store->top(100);
        auto around = verified ? store->aroundVerified("@board501", 100) : store->around("@board501", 100);
        if (top.size() != 100 || !around) state.SkipWithError("the board is not as filled");
        benchmark::DoNotOptimize(top);
    }
    store->close();
    fs::remove_all(dir);
}
BENCHMARK(BM_SqliteBoardRead)
    ->ArgsProduct({{10000, 100000}, {0, 1}})
    ->ArgNames({"runs", "verified"})
    ->Unit(benchmark::kMillisecond);

// The argument is the number of inserts in flight at once.
BENCHMARK(BM_SqliteDurableInserts)->Arg(1)->Arg(64)->Arg(1024)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PostgresDurableInserts)
    ->Arg(1)
    ->Arg(64)
    ->Arg(1024)
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
