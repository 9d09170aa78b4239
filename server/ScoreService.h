#pragma once
// The score service's requests as plain functions of (request, store) → response, with no socket in
// sight: the listener (Listener.h) only moves bytes to and from them.
#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "Metrics.h"
#include "RateLimiter.h"
#include "ReadPool.h"
#include "RunVerifier.h"
#include "ScoreStore.h"
#include "engine/Settings.h"

namespace scores {

// A new-score body may be at most this large; larger ones are refused with 413.
inline constexpr std::size_t kMaxNewScoreBody = 4096;
// Names are at most this many bytes of UTF-8.
inline constexpr std::size_t kMaxNameBytes = 64;
// The leaderboard's length unless ?limit= asks for fewer (or more, up to kMaxBoardRows).
inline constexpr std::size_t kBoardRows = 100;
inline constexpr std::size_t kMaxBoardRows = 1000;
// A run log may be at most this large; larger ones are refused with 413.
inline constexpr std::size_t kMaxRunLogBody = 1u << 20;
// The largest body of any request: what the listener reads for the run-log path.
inline std::size_t maxBodyOf(std::string_view target) {
    return target.rfind("/run-log", 0) == 0 && (target.size() == 8 || target[8] == '?') ? kMaxRunLogBody
                                                                                        : kMaxNewScoreBody;
}

struct Request {
    std::string method;  // "GET", "POST", ...
    std::string target;  // path and query, as received
    std::string body;
    std::string client;         // the peer's address, for the rate limit
    std::string ifNoneMatch{};  // the If-None-Match header, when there was one
};

struct Response {
    int status = 200;
    std::string contentType;
    std::string body;
    std::vector<std::pair<std::string, std::string>> headers;  // beyond the content type
    // Kept text that comes before `body` in the answer: the kept board, which every answer made
    // from it shares rather than copies.
    std::shared_ptr<const std::string> bodyStart = nullptr;
    // The whole body.
    std::string text() const { return bodyStart ? *bodyStart + body : body; }
};

// What the leaderboard lists: only runs proven by their run logs, or every stored run (for a
// service whose clients send no logs).
enum class Board { Verified, All };
std::optional<Board> parseBoard(std::string_view text);

struct ServiceConfig {
    std::string separator;   // game id separator, shared with the game
    std::string minVersion;  // versions older than this are told to update
    std::string message;     // leaderboard_msg
    std::string publicUrl;   // this service's own base address, ending in a slash
    RateLimit rateLimit;     // new-score requests per client address
    // Where the store's own error texts go; clients get only a short status text.
    std::function<void(const std::string&)> errorLog;
    int verifyWorkers = 1;           // threads verifying run logs
    std::size_t verifyQueue = 256;   // run logs that may wait for a worker
    double verifyBudgetSeconds = 5;  // time one replay may take
    std::optional<engine::Settings> game =
        std::nullopt;  // the game version carried (the build's when absent)
    // What /top-scores and the page list. corre-scores itself defaults to Board::Verified (Options).
    Board board = Board::All;
    // Reads per client address (the board, the page, run verdicts), in tokens: a kept answer takes
    // one, a read of the store more (readCost). Off by default; corre-scores sets it (Options).
    RateLimit readRateLimit{0, 0};
    // The threads that read the store, their queue and the time budget of a read.
    ReadPoolConfig reads{};
    // The logs of verified runs kept for watching (at most this many, in this many bytes), and the
    // rate at which one address may fetch them.
    RunLogBound keepRunLogs{};
    RateLimit runFetchLimit{20, 200};
};

// The result of checking a new-score body: the run, or the HTTP status and what is wrong.
struct BodyCheck {
    std::optional<Run> run;
    int status = 400;
    std::string error;
};
BodyCheck checkNewScoreBody(std::string_view body, std::string_view separator);

// "true" when `version` is older than `minimum` (dotted numbers, part by part, missing parts 0);
// nothing when either is not such a dotted number.
std::optional<bool> versionIsOlder(std::string_view version, std::string_view minimum);

// Splits a target into its path and its decoded query parameters.
struct Target {
    std::string path;
    std::vector<std::pair<std::string, std::string>> query;
    bool valid = true;  // false when the percent-encoding is broken
    const std::string* param(std::string_view key) const;
};
Target parseTarget(std::string_view target);

// What one board read weighs against its client's read limit: the default board (no query, the
// kept answer) 1; any other 1 and 1 more per 100 rows it may list (a page of 1,000 rows weighs
// 11), and `around` 1 more for finding the name's place.
double readCost(const Target& target);
std::string percentEncode(std::string_view text);

// The name as the leaderboard shows it: without one leading "@".
std::string displayName(std::string_view name);

class ScoreService {
  public:
    using Clock = std::function<std::chrono::steady_clock::time_point()>;
    using Done = std::function<void(Response)>;

    ScoreService(ServiceConfig config, ScoreStore& store, Clock clock = std::chrono::steady_clock::now);
    ~ScoreService();
    ScoreService(const ScoreService&) = delete;
    ScoreService& operator=(const ScoreService&) = delete;

    // Answers one request. `done` is called exactly once: at once for requests that need no store
    // (and for the default board while its kept answer is current), from a reader thread for those
    // that read the store, and from a store thread once a new run is durable.
    void handle(const Request& request, Done done);
    // Counts a request that the listener refused before handle() (too large, malformed) under the
    // endpoint of its target ("other" when there is none).
    void countRefused(const std::string& rawTarget, int status);
    // handle() and wait for the answer (for tests and tools).
    Response handleAndWait(const Request& request);

    // Verifies the run logs still queued, then stops the verifiers (before the store closes).
    void stopVerifying() { verifier_->stop(); }

    Metrics& metrics() { return metrics_; }
    const ServiceConfig& config() const { return config_; }
    // Replaces the base address of the picture addresses (e.g. once the listening port is known
    // when the system picked it). Only before requests are served: answers read it unguarded.
    void setPublicUrl(std::string url) { config_.publicUrl = std::move(url); }

  private:
    // Runs `work` on a reader thread, once the client's read limit has `cost` tokens for it
    // (otherwise 429 with Retry-After; a cost of 0 takes none); a store that fails answers 503.
    void read(const Request& request, double cost, std::function<Response()> work, Done done);
    // The kept default board while it is current (what a default board request is answered with
    // without reading the store).
    std::shared_ptr<const std::string> keptBoard();
    void newScore(const Request& request, Done done);
    Response topScores(const Target& target);
    Response checkVersion(const Target& target) const;
    Response page(const Target& target);
    Response runLog(const Request& request, const Target& target);
    Response runStatus(const Target& target);
    Response avatar(std::string_view encodedName) const;
    Response runWatch(const Request& request);
    // The address of a row's kept log, "" when none is kept.
    std::string runUrl(const RunKey& key) const;
    // For each row, its run's kept log, when there is one.
    std::vector<std::optional<KeptRunLogRef>> keptLogsOf(const std::vector<BoardRow>& rows) const;
    Response metricsText();
    std::shared_ptr<const std::string> defaultBoard();
    std::string boardJson(const std::vector<BoardRow>& rows) const;
    // The board's first rows and rows around a name, of the runs the configured board lists, of
    // the runs stored in the current `period`.
    std::vector<BoardRow> boardTop(std::size_t limit, Period period = Period::All);
    std::optional<std::vector<BoardRow>> boardAround(std::string_view name, std::size_t limit,
                                                     Period period = Period::All);
    // A board answer of `body` (boardJson's text) with its end_session.
    static Response boardAnswer(std::string body);
    // The same of the kept board, sharing its text.
    static Response boardAnswer(std::shared_ptr<const std::string> kept);

    ServiceConfig config_;
    ScoreStore& store_;
    Clock clock_;
    Metrics metrics_;
    RateLimiter limiter_;
    RateLimiter runLogLimiter_;
    RateLimiter readLimiter_;
    RateLimiter runFetchLimiter_;
    std::unique_ptr<RunVerifier> verifier_;

    // The default top-scores answer, kept until the store's revision moves.
    std::mutex cacheMutex_;
    std::uint64_t cacheRevision_ = 0;
    std::shared_ptr<const std::string> cacheBody_;

    // Last of the members: its threads call into the others until it has stopped.
    std::unique_ptr<ReadPool> reads_;
};

}  // namespace scores
