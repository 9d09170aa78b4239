// The service's routing: ScoreService::handle reads the request's target, picks the endpoint,
// answers a wrong method with 405, a store that fails with 503, and records every answer in the
// metrics. It touches no socket: the listener, the tests and the fuzzers call it alike. The
// endpoints themselves live by job in ScoreEndpoints.cpp (scores, board, version, pictures),
// RunLogEndpoints.cpp (run logs and their verdicts) and ScorePage.cpp (the web page).
#include "ScoreService.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <future>

#include "ServiceText.h"

namespace scores {

using namespace detail;

namespace {

// The endpoint of a request; pictures are recognised on the raw target, whose rest is the encoded
// name.
Endpoint endpointOf(const std::string& path, const std::string& raw) {
    if (path == "/new-score") return Endpoint::NewScore;
    if (path == "/top-scores") return Endpoint::TopScores;
    if (path == "/check-version") return Endpoint::CheckVersion;
    if (path == "/healthz") return Endpoint::Healthz;
    if (path == "/metrics") return Endpoint::Metrics;
    if (path == "/") return Endpoint::Page;
    if (path == "/run-log") return Endpoint::RunLog;
    if (path == "/run-status") return Endpoint::RunStatus;
    if (raw.rfind("/avatars/", 0) == 0) return Endpoint::Avatars;
    if (raw.rfind("/runs/", 0) == 0) return Endpoint::Runs;
    return Endpoint::Other;
}

Response tooManyReads(int wait) {
    Response r = jsonError(429, "too many reads from this address; try again later");
    r.headers.emplace_back("Retry-After", std::to_string(wait));
    return r;
}

}  // namespace

// When a key is repeated the first one wins. The pointer leads into this Target's query and is
// valid only as long as that list is neither changed nor destroyed.
const std::string* Target::param(std::string_view key) const {
    for (const auto& [k, v] : query)
        if (k == key) return &v;
    return nullptr;
}

// Splits before decoding, so an encoded "?", "&" or "=" stays part of its name or value.
// "/top-scores?limit=5&around=%40ana" gives the path and the pairs limit=5 and around=@ana.
Target parseTarget(std::string_view target) {
    Target out;
    const std::size_t q = target.find('?');
    // A "+" in the path stays a plus; only in the query, decoded below, does it mean a space.
    const auto path = percentDecode(target.substr(0, q), false);
    if (!path) {
        out.valid = false;
        // The path is kept undecoded so that the request can still be counted under an endpoint.
        out.path = std::string(target.substr(0, q));
    } else {
        out.path = *path;
    }
    if (q == std::string_view::npos) return out;
    std::string_view rest = target.substr(q + 1);
    while (!rest.empty()) {
        const std::size_t amp = rest.find('&');
        const std::string_view pair = rest.substr(0, amp);
        const std::size_t eq = pair.find('=');
        const auto key = percentDecode(pair.substr(0, eq), true);
        // A key without "=" counts as present with an empty value, so "?limit" reaches parseLimit
        // as "" and is refused there.
        const auto value = eq == std::string_view::npos ? std::optional<std::string>("")
                                                        : percentDecode(pair.substr(eq + 1), true);
        // One broken pair marks the whole target invalid, though the remaining pairs are still
        // read. Pairs with an empty key, as left by "&&", are dropped.
        if (!key || !value)
            out.valid = false;
        else if (!key->empty())
            out.query.emplace_back(*key, *value);
        if (amp == std::string_view::npos) break;
        rest = rest.substr(amp + 1);
    }
    return out;
}

ScoreService::ScoreService(ServiceConfig config, ScoreStore& store, Clock clock)
    : config_(std::move(config)),
      store_(store),
      clock_(std::move(clock)),
      limiter_(config_.rateLimit),
      runLogLimiter_(config_.rateLimit),
      readLimiter_(config_.readRateLimit),
      runFetchLimiter_(config_.runFetchLimit) {
    VerifierConfig verifier;
    verifier.workers = config_.verifyWorkers;
    verifier.maxQueued = config_.verifyQueue;
    verifier.limits.maxLogBytes = kMaxRunLogBody;
    verifier.limits.budgetSeconds = config_.verifyBudgetSeconds;
    verifier.game = config_.game ? *config_.game : engine::Settings::ofBuild();
    verifier.errorLog = config_.errorLog;
    verifier.keep = config_.keepRunLogs;
    verifier_ = std::make_unique<RunVerifier>(std::move(verifier), store_, metrics_);
    reads_ = std::make_unique<ReadPool>(config_.reads);
}

ScoreService::~ScoreService() {
    reads_->stop();
    verifier_->stop();
}

double readCost(const Target& target) {
    if (target.query.empty()) return 1;
    double rows = static_cast<double>(kBoardRows);
    if (const std::string* limit = target.param("limit")) {
        // A limit that is not a number is refused before anything is read: the smallest weight.
        char* end = nullptr;
        const double asked = std::strtod(limit->c_str(), &end);
        rows = end && *end == '\0' && asked >= 1 ? std::min(asked, static_cast<double>(kMaxBoardRows)) : 1;
    }
    return 1 + std::ceil(rows / 100) + (target.param("around") ? 1 : 0);
}

void ScoreService::read(const Request& request, double cost, std::function<Response()> work, Done done) {
    if (cost > 0) {
        if (const auto wait = readLimiter_.take(request.client, clock_(), cost))
            return done(tooManyReads(*wait));
    }
    reads_->submit(
        [this, work = std::move(work)]() -> Response {
            try {
                return work();
            } catch (const std::exception& e) {
                // A store that fails on a read, or gives it up at its deadline: this request fails,
                // the service goes on.
                if (config_.errorLog) config_.errorLog(std::string("store: ") + e.what());
                if (ReadDeadline::passed()) return ReadPool::overBudget(config_.reads.budget);
                return jsonError(503, "the store is unavailable");
            }
        },
        std::move(done));
}

void ScoreService::handle(const Request& request, Done done) {
    const auto started = std::chrono::steady_clock::now();
    const Target target = parseTarget(request.target);
    const Endpoint endpoint = endpointOf(target.path, request.target);
    Done finish = [this, endpoint, started, done = std::move(done)](Response response) {
        const double seconds =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
        metrics_.record(endpoint, response.status, seconds);
        done(std::move(response));
    };
    // Every GET route answers HEAD as well: the same status and headers, without the body (which
    // the listener leaves out).
    auto only = [&](const char* method) {
        const bool get = std::string_view(method) == "GET";
        if (request.method == method || (get && request.method == "HEAD")) return true;
        Response r = jsonError(405, "method not allowed");
        r.headers.emplace_back("Allow", get ? "GET, HEAD" : method);
        finish(std::move(r));
        return false;
    };
    if (!target.valid) return finish(jsonError(400, "the address is not validly percent-encoded"));
    try {
        if (endpoint == Endpoint::NewScore) {
            if (only("POST")) newScore(request, std::move(finish));
        } else if (endpoint == Endpoint::TopScores) {
            // The default board from its kept answer costs no store read and waits for nothing.
            if (only("GET")) {
                const auto kept = target.query.empty() ? keptBoard() : nullptr;
                if (!kept)
                    read(
                        request, readCost(target), [this, target] { return topScores(target); },
                        std::move(finish));
                else if (const auto wait = readLimiter_.take(request.client, clock_(), 1))
                    finish(tooManyReads(*wait));
                else
                    finish(boardAnswer(kept));
            }
        } else if (endpoint == Endpoint::CheckVersion) {
            if (only("GET")) finish(checkVersion(target));
        } else if (endpoint == Endpoint::Healthz) {
            if (only("GET")) finish({200, kText, "ok\n", {}});
        } else if (endpoint == Endpoint::Metrics) {
            if (only("GET")) finish(metricsText());
        } else if (endpoint == Endpoint::RunLog) {
            // Looks the run up in the store; its own limit (runLogLimiter_) replaces the read limit.
            if (only("POST"))
                read(
                    request, 0, [this, request, target] { return runLog(request, target); },
                    std::move(finish));
        } else if (endpoint == Endpoint::RunStatus) {
            if (only("GET"))
                read(
                    request, 1, [this, target] { return runStatus(target); }, std::move(finish));
        } else if (endpoint == Endpoint::Runs) {
            // A kept log is read from the store; its own limit (runFetchLimiter_) replaces the read
            // limit. HEAD answers what GET does; the listener sends its header without the body.
            if (only("GET"))
                read(
                    request, 0, [this, request] { return runWatch(request); }, std::move(finish));
        } else if (endpoint == Endpoint::Page) {
            // The page lists the default board's rows: it weighs as a read of 100 rows.
            if (only("GET"))
                read(
                    request, 2, [this, target] { return page(target); }, std::move(finish));
        } else if (endpoint == Endpoint::Avatars) {
            if (only("GET"))
                finish(avatar(std::string_view(request.target).substr(9, request.target.find('?') - 9)));
        } else {
            finish(jsonError(404, "no such endpoint"));
        }
    } catch (const std::exception& e) {
        // A store that fails on a read: the request fails, the service goes on.
        if (config_.errorLog) config_.errorLog(std::string("store: ") + e.what());
        finish(jsonError(503, "the store is unavailable"));
    }
}

void ScoreService::countRefused(const std::string& rawTarget, int status) {
    const Endpoint endpoint =
        rawTarget.empty() ? Endpoint::Other : endpointOf(parseTarget(rawTarget).path, rawTarget);
    metrics_.record(endpoint, status, 0);
}

Response ScoreService::handleAndWait(const Request& request) {
    std::promise<Response> promise;
    auto future = promise.get_future();
    handle(request, [&promise](Response r) { promise.set_value(std::move(r)); });
    Response response = future.get();
    if (response.bodyStart) {
        response.body = response.text();
        response.bodyStart = nullptr;
    }
    return response;
}

Response ScoreService::metricsText() {
    return {200,
            "text/plain; version=0.0.4; charset=utf-8",
            metrics_.text(store_.storedRuns(), static_cast<std::int64_t>(verifier_->pendingCount())),
            {}};
}

}  // namespace scores
