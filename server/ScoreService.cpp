// The service's routing: ScoreService::handle reads the request's target, picks the endpoint,
// answers a wrong method with 405, a store that fails with 503, and records every answer in the
// metrics. It touches no socket: the listener, the tests and the fuzzers call it alike. The
// endpoints themselves live by job in ScoreEndpoints.cpp (scores, board, version, pictures),
// RunLogEndpoints.cpp (run logs and their verdicts) and ScorePage.cpp (the web page).
#include "ScoreService.h"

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

}  // namespace

const std::string* Target::param(std::string_view key) const {
    for (const auto& [k, v] : query)
        if (k == key) return &v;
    return nullptr;
}

Target parseTarget(std::string_view target) {
    Target out;
    const std::size_t q = target.find('?');
    const auto path = percentDecode(target.substr(0, q), false);
    if (!path) {
        out.valid = false;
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
        const auto value = eq == std::string_view::npos ? std::optional<std::string>("")
                                                        : percentDecode(pair.substr(eq + 1), true);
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
}

ScoreService::~ScoreService() {
    verifier_->stop();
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
    auto only = [&](const char* method) {
        if (request.method == method) return true;
        Response r = jsonError(405, "method not allowed");
        r.headers.emplace_back("Allow", method);
        finish(std::move(r));
        return false;
    };
    if (!target.valid) return finish(jsonError(400, "the address is not validly percent-encoded"));
    try {
        if (endpoint == Endpoint::NewScore) {
            if (only("POST")) newScore(request, std::move(finish));
        } else if (endpoint == Endpoint::TopScores) {
            if (only("GET")) finish(topScores(target));
        } else if (endpoint == Endpoint::CheckVersion) {
            if (only("GET")) finish(checkVersion(target));
        } else if (endpoint == Endpoint::Healthz) {
            if (only("GET")) finish({200, kText, "ok\n", {}});
        } else if (endpoint == Endpoint::Metrics) {
            if (only("GET")) finish(metricsText());
        } else if (endpoint == Endpoint::RunLog) {
            if (only("POST")) finish(runLog(request, target));
        } else if (endpoint == Endpoint::RunStatus) {
            if (only("GET")) finish(runStatus(target));
        } else if (endpoint == Endpoint::Runs) {
            // HEAD answers what GET does; the listener sends its header without the body.
            if (request.method == "GET" || request.method == "HEAD") {
                finish(runWatch(request));
            } else {
                Response r = jsonError(405, "method not allowed");
                r.headers.emplace_back("Allow", "GET, HEAD");
                finish(std::move(r));
            }
        } else if (endpoint == Endpoint::Page) {
            if (only("GET")) finish(page());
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
    return future.get();
}

Response ScoreService::metricsText() {
    return {200,
            "text/plain; version=0.0.4; charset=utf-8",
            metrics_.text(store_.storedRuns(), static_cast<std::int64_t>(verifier_->pendingCount())),
            {}};
}

}  // namespace scores
