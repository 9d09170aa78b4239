// corre-scores: reads its settings, opens the store and serves until SIGTERM or SIGINT; requests
// in flight are answered and queued runs committed before it exits.
#include <unistd.h>

#include <cstdio>
#include <string>

#include "Listener.h"
#include "Options.h"
#include "ScoreService.h"
#include "ScoreStore.h"

int main(int argc, char** argv) {
    std::string error;
    const auto options =
        scores::parseOptions(std::vector<std::string>(argv + 1, argv + argc), scores::realEnvironment, error);
    if (!options) {
        std::fprintf(stderr, "corre-scores: %s\n\n%s", error.c_str(), scores::kUsage);
        return 2;
    }
    if (options->help) {
        std::fputs(scores::kUsage, stdout);
        return 0;
    }
    if (options->version) {
        std::printf("corre-scores %s\n", CORRE_VERSION);
        return 0;
    }
    // Reader connections for every read thread and every verifier (their look-ups, verdicts and
    // kept logs), and one more for anything else that reads.
    scores::StoreOptions storeOptions;
    storeOptions.readers = options->readThreads + options->verifyWorkers + 1;
    auto store = scores::openScoreStore(options->store, error, storeOptions);
    if (!store) {
        std::fprintf(stderr, "corre-scores: cannot open the store: %s\n", error.c_str());
        return 1;
    }
    // Errors of the store go to standard error; clients get a short status text.
    auto storeError = [](const std::string& line) {
        std::fprintf(stderr, "corre-scores: %s\n", line.c_str());
    };
    scores::ServiceConfig serviceConfig{options->separator, options->minVersion, options->message,
                                        options->publicUrl, options->rateLimit,  storeError};
    serviceConfig.verifyWorkers = options->verifyWorkers;
    serviceConfig.game = options->game;
    serviceConfig.board = options->board;
    serviceConfig.readRateLimit = options->readRateLimit;
    serviceConfig.reads.threads = options->readThreads;
    serviceConfig.reads.budget = options->readBudget;
    serviceConfig.keepRunLogs = options->keepRunLogs;
    serviceConfig.runFetchLimit = options->runFetchLimit;
    scores::ScoreService service(std::move(serviceConfig), *store);

    // One line per request, written as it happens (also into a file) with one write each, so that
    // threads never interleave within a line.
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    scores::ListenerConfig config;
    config.host = options->host;
    config.port = options->port;
    config.threads = options->threads;
    config.requestTimeout = options->requestTimeout;
    config.idleTimeout = options->idleTimeout;
    config.log = [](const std::string& line) {
        std::string text = line + "\n";
        for (std::size_t at = 0; at < text.size();) {
            const ssize_t n = ::write(STDOUT_FILENO, text.data() + at, text.size() - at);
            if (n <= 0) break;  // a closed output does not stop the service
            at += static_cast<std::size_t>(n);
        }
    };
    scores::Listener listener(config, service);
    try {
        listener.start();
    } catch (const std::exception& e) {
        std::fprintf(stderr, "corre-scores: cannot listen on %s:%u: %s\n", options->host.c_str(),
                     static_cast<unsigned>(options->port), e.what());
        return 1;
    }
    // With port 0 the system picks the port: picture addresses must carry the one actually bound.
    if (!options->publicUrlGiven) service.setPublicUrl(scores::listenUrl(options->host, listener.port()));
    std::fprintf(stdout, "corre-scores %s listening on %s:%u, store %s\n", CORRE_VERSION,
                 options->host.c_str(), static_cast<unsigned>(listener.port()),
                 options->store.rfind("postgres", 0) == 0 ? "postgresql" : options->store.c_str());
    std::fflush(stdout);
    listener.run(true);
    service.stopVerifying();  // the logs already taken are verified before the store closes
    store->close();
    std::fprintf(stdout, "corre-scores stopped\n");
    return 0;
}
