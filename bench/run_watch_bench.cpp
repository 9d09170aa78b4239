// Serving kept run logs: GET runs/<key> answered by the score service (its handler, the store read
// of the log's bytes and the tag, no socket) for a log of a ten-minute run's size, SQLite in a fresh
// file under the system temp folder (or $CORRE_BENCH_DIR). Requests per second of one thread, and
// the revalidation that answers 304 from the same read. Over HTTP the same route is measured with
// wrk (docs/scores.md).
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include <benchmark/benchmark.h>

#include "RunAddress.h"
#include "ScoreProtocol.h"
#include "ScoreService.h"
#include "ScoreStore.h"
#include "engine/Settings.h"

namespace {

namespace fs = std::filesystem;

struct Served {
    fs::path dir;
    std::unique_ptr<scores::ScoreStore> store;
    std::unique_ptr<scores::ScoreService> service;
    std::string target;
    std::string etag;

    Served() {
        const char* base = std::getenv("CORRE_BENCH_DIR");
        dir = fs::path(base ? base : fs::temp_directory_path().string()) /
              ("corre-run-watch-bench-" + std::to_string(::getpid()));
        fs::remove_all(dir);
        fs::create_directories(dir);
        std::string error;
        store = scores::openScoreStore("sqlite:" + (dir / "s.sqlite").string(), error);
        if (!store) throw std::runtime_error(error);
        const engine::Settings settings = engine::Settings::ofBuild();
        const scores::Run run{4321, "@bench", "2026-12-24T10:00:00", "2026-12-24T10:10:00",
                              scores::gameId(4321, "@bench", settings.gameIdSeparator)};
        store->insertAndWait(run);
        const scores::RunKey key{run.gameId, run.startedAt, run.endedAt};
        store->setVerification(key, "verified", "");
        // A ten-minute run with uneven frame times takes about 44 KB.
        std::string log(44 * 1024, '\0');
        for (std::size_t i = 0; i < log.size(); ++i)
            log[i] = static_cast<char>(i * 131 + 7);
        store->keepRunLog(key, settings.appVersion, log, {});
        scores::ServiceConfig config;
        config.separator = settings.gameIdSeparator;
        config.publicUrl = "http://127.0.0.1:4000/";
        config.runFetchLimit = {0, 0};  // one client asking as fast as it can
        service = std::make_unique<scores::ScoreService>(config, *store);
        target = "/" + std::string(scores::kRunsPath) +
                 scores::runAddressKey(run.gameId, run.startedAt, run.endedAt);
        etag = scores::runLogEtag(log);
    }
    ~Served() {
        service.reset();
        store->close();
        fs::remove_all(dir);
    }
};

void serve(benchmark::State& state, bool revalidate) {
    Served served;
    scores::Request request{"GET", served.target, "", "127.0.0.1", revalidate ? served.etag : ""};
    const int expected = revalidate ? 304 : 200;
    std::size_t bytes = 0;
    for (auto _ : state) {
        const scores::Response r = served.service->handleAndWait(request);
        if (r.status != expected) {
            state.SkipWithError(("answered " + std::to_string(r.status)).c_str());
            break;
        }
        bytes += r.body.size();
    }
    state.SetItemsProcessed(state.iterations());
    state.SetBytesProcessed(static_cast<std::int64_t>(bytes));
}

void BM_ServeKeptRunLog(benchmark::State& state) {
    serve(state, false);
}
BENCHMARK(BM_ServeKeptRunLog)->Unit(benchmark::kMicrosecond);

void BM_RevalidateKeptRunLog(benchmark::State& state) {
    serve(state, true);
}
BENCHMARK(BM_RevalidateKeptRunLog)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
