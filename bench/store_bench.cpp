// Saved-state costs: reading an integer key (always served from memory) and writing one (durable
// when the call returns for the SQLite-backed store), for the in-memory store and the SQLite one.
//
// The SQLite store lives in a fresh folder under the system temp folder, or under
// $CORRE_BENCH_DIR when set (to measure another disk); its write cost is mostly the disk's sync time.
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <random>
#include <string>

#include <benchmark/benchmark.h>

#include "engine/Log.h"
#include "engine/Store.h"
#include "platform/sqlite/SavedState.h"

namespace {

namespace fs = std::filesystem;

class BenchDir {
  public:
    BenchDir() {
        const char* base = std::getenv("CORRE_BENCH_DIR");
        path_ = (base != nullptr && *base != '\0' ? fs::path(base) : fs::temp_directory_path()) /
                ("corre-store-bench-" + std::to_string(::getpid()) + "-" +
                 std::to_string(std::random_device{}()));
    }
    ~BenchDir() {
        std::error_code ec;
        fs::remove_all(path_, ec);
    }
    BenchDir(const BenchDir&) = delete;
    BenchDir& operator=(const BenchDir&) = delete;
    const fs::path& path() const { return path_; }

  private:
    fs::path path_;
};

struct Fixture {
    engine::Log log;
    BenchDir dir;
    std::unique_ptr<engine::Store> store;

    explicit Fixture(bool sqlite) {
        log.setEcho(false);
        if (sqlite) {
            auto opened = platform::openSavedState(dir.path(), log);
            persistent = opened.persistent;
            store = std::move(opened.store);
        } else {
            store = std::make_unique<engine::Store>();
        }
        // Some company for the key under test.
        for (int i = 0; i < 64; ++i)
            store->setInt("other." + std::to_string(i), i);
        store->setInt("progress.chapter", 3);
    }
    bool persistent = false;
};

void readInt(benchmark::State& state, bool sqlite) {
    Fixture f(sqlite);
    if (sqlite && !f.persistent) state.SkipWithError("the SQLite store could not be opened");
    for (auto _ : state) {
        benchmark::DoNotOptimize(f.store->getInt("progress.chapter"));
    }
}

void writeInt(benchmark::State& state, bool sqlite) {
    Fixture f(sqlite);
    if (sqlite && !f.persistent) state.SkipWithError("the SQLite store could not be opened");
    std::int32_t value = 0;
    for (auto _ : state) {
        f.store->setInt("progress.chapter", ++value);
    }
    state.SetItemsProcessed(state.iterations());
}

void BM_ReadInt_Memory(benchmark::State& state) {
    readInt(state, false);
}
void BM_ReadInt_Sqlite(benchmark::State& state) {
    readInt(state, true);
}
void BM_WriteInt_Memory(benchmark::State& state) {
    writeInt(state, false);
}
void BM_WriteInt_Sqlite(benchmark::State& state) {
    writeInt(state, true);
}

BENCHMARK(BM_ReadInt_Memory);
BENCHMARK(BM_ReadInt_Sqlite);
BENCHMARK(BM_WriteInt_Memory);
BENCHMARK(BM_WriteInt_Sqlite)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
