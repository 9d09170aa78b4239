#pragma once
// Where the score service keeps its runs: one interface, two backends (an SQLite file, or a
// PostgreSQL database that several service instances share).
//
// A run is stored once: the key is (game id, start, end), so a resend of a body is recognised even
// when two instances receive it at the same moment. Beside the runs the store keeps each name's
// best run, which is what the leaderboard ranks: higher score first, and on equal scores the run
// stored first (the claimed times are the device's and never order the board). Beside the board of
// all time each store keeps the boards of the current UTC day, week (from Monday) and month, of the
// runs it stored in them.
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace scores {

// A board's first rows whose runs' logs come first when logs must go.
inline constexpr std::size_t kKeptBoardRows = 100;

// One run as received, already validated.
struct Run {
    std::int32_t score = 0;
    std::string name;       // exactly as sent, leading "@" included
    std::string startedAt;  // "yyyy-MM-ddTHH:mm:ss"
    std::string endedAt;
    std::string gameId;  // 64 lowercase hexadecimal characters
};

// One row of the leaderboard: a name's best run and its place (1 is the top).
struct BoardRow {
    std::int64_t ranking = 0;
    std::int32_t score = 0;
    std::string name;
    bool verified = false;   // the run that gives this row was verified from its run log
    std::int64_t runId = 0;  // the store's own number of the run that gives this row (not for clients)
};

// A stored run's key: a resend of the same run has the same one.
struct RunKey {
    std::string gameId;
    std::string startedAt;
    std::string endedAt;
};

// What the store holds of one run's verification from its run log. `status` is "verified",
// "rejected" or "unverified" ("pending" is only ever in a service's memory, while it verifies).
struct StoredVerification {
    Run run;
    std::string status = "unverified";
    std::string reason;  // empty: no run log has come
};

// Which runs a board ranks by when the service stored them (UTC): all of them, or those of the
// current day, week (from Monday) or month.
enum class Period { All, Day, Week, Month };
std::optional<Period> parsePeriod(std::string_view text);  // "all", "day", "week", "month"
const char* periodName(Period period);
// The first day ("yyyy-MM-dd") of the period that holds the moment `utcSeconds` (Unix time);
// empty for Period::All.
std::string periodStart(Period period, std::int64_t utcSeconds);
// The same for a stored moment in the form "yyyy-MM-ddTHH:mm:ss..." (UTC).
std::string periodStartOfStamp(Period period, std::string_view stamp);
// The moment `utcSeconds` as "yyyy-MM-ddTHH:mm:ssZ".
std::string utcStamp(std::int64_t utcSeconds);

// How a store is opened beyond its location.
struct StoreOptions {
    // The current time in Unix seconds (UTC): when runs are stored and which periods are current.
    // The system clock when empty; tests set their own.
    std::function<std::int64_t()> utcNow;
    // Reader connections: as many as reads may run at once. The service opens its store with one
    // per read thread and verifier, and one more (corre-scores' main).
    int readers = 6;
};
std::int64_t utcNowOf(const StoreOptions& options);
// How many verified runs' logs the store keeps for watching, and in how many bytes at most.
struct RunLogBound {
    std::size_t logs = 1000;
    std::uint64_t bytes = 64ull << 20;
};

// A kept log of a verified run, as served.
struct KeptRunLog {
    std::string bytes;    // the log exactly as verified
    std::string version;  // the game version that recorded it
    std::string etag;     // a strong validator of the bytes, quoted
};

// A board row's kept log: which run it is, and the version that recorded it.
struct KeptRunLogRef {
    RunKey key;
    std::string version;
};

enum class InsertOutcome {
    Stored,         // a new run, durable on disk
    AlreadyStored,  // the same run (game id, start, end) was stored before; nothing changed
    Failed,         // the store could not take it; nothing was stored
};

class ScoreStore {
  public:
    virtual ~ScoreStore() = default;

    // Called once the outcome is final (for Stored: durable); on a thread of the store. `error`
    // says what went wrong for Failed and is empty otherwise.
    using InsertDone = std::function<void(InsertOutcome outcome, const std::string& error)>;

    // Queues a run; inserts that arrive together share one commit.
    virtual void insert(Run run, InsertDone done) = 0;
    // insert() and wait for its outcome.
    InsertOutcome insertAndWait(Run run, std::string* error = nullptr);

    // The first `limit` rows of the leaderboard.
    virtual std::vector<BoardRow> top(std::size_t limit) = 0;
    // `limit` consecutive rows around the name's row (it stands in the middle where the ends of
    // the board allow); nothing when the name has no run.
    virtual std::optional<std::vector<BoardRow>> around(std::string_view name, std::size_t limit) = 0;
    // The first `limit` rows of the board of verified runs only: each name's best verified run.
    virtual std::vector<BoardRow> topVerified(std::size_t limit) = 0;
    // around() on the board of verified runs: nothing when the name has no verified run.
    virtual std::optional<std::vector<BoardRow>> aroundVerified(std::string_view name, std::size_t limit) = 0;
    // The boards of a period: the first `limit` rows, and `limit` rows around a name (nothing when
    // the name has no row there), of every run's best (`verified` false) or of verified runs' best.
    // Period::All gives the boards above. A store that keeps no period boards throws for others.
    virtual std::vector<BoardRow> topOf(bool verified, Period period, std::size_t limit);
    virtual std::optional<std::vector<BoardRow>> aroundOf(bool verified, Period period, std::string_view name,
                                                          std::size_t limit);
    // The run stored under `key` with its verification; nothing when there is none.
    virtual std::optional<StoredVerification> find(const RunKey& key) = 0;
    // Records the verdict of a run's log, durably; throws when the store cannot.
    virtual void setVerification(const RunKey& key, std::string_view status, std::string_view reason) = 0;
    // Keeps the log of a verified run for watching, then removes the logs of lowest priority while
    // more than `bound` are kept (the new one among them, when it has the lowest). Priority, highest
    // first: runs that give one of the first kKeptBoardRows rows of a board, then names' best verified
    // runs, then other verified runs; within each, the higher score (then the run that ended first).
    // True when the log is kept once the bound holds again. Throws when the store cannot.
    // A store that keeps no logs (the default) keeps none and finds none.
    virtual bool keepRunLog(const RunKey&, std::string_view, std::string_view, const RunLogBound&) {
        return false;
    }
    // The kept log of a run; nothing when none is kept (never was, or removed).
    virtual std::optional<KeptRunLog> keptRunLog(const RunKey&) { return std::nullopt; }
    // Of the runs `runIds` (BoardRow::runId), those whose logs are kept, by run id.
    virtual std::vector<std::pair<std::int64_t, KeptRunLogRef>> keptRunLogsOf(
        const std::vector<std::int64_t>&) {
        return {};
    }
    // How many logs are kept and their bytes.
    virtual std::pair<std::int64_t, std::int64_t> keptRunLogTotals() { return {0, 0}; }
    // How many runs are stored.
    virtual std::int64_t storedRuns() = 0;
    // A number that changes whenever the leaderboard may have changed (also through another
    // instance on the same database), so that answers can be kept until it moves.
    virtual std::uint64_t revision() = 0;
    // Finishes every queued insert and closes; later inserts fail.
    virtual void close() = 0;
};

// The moment by which the store reads made on this thread must end, while one of these lives (the
// read pool sets one around each request's reads). A store gives up a read that runs past it and
// throws, so that a slow read does not hold a reader connection after its request was answered.
class ReadDeadline {
  public:
    using TimePoint = std::chrono::steady_clock::time_point;
    explicit ReadDeadline(TimePoint at);
    ~ReadDeadline();
    ReadDeadline(const ReadDeadline&) = delete;
    ReadDeadline& operator=(const ReadDeadline&) = delete;
    // The deadline in force on this thread, if any.
    static std::optional<TimePoint> current();
    // Whether the deadline in force on this thread has passed.
    static bool passed();

  private:
    std::optional<TimePoint> previous_;
};
// The ETag of a kept log: a strong validator, quoted (the SHA-256 of its bytes, shortened).
std::string runLogEtag(std::string_view bytes);

namespace detail {
// The kept logs from lowest priority to highest (keepRunLog), as run_id and bytes; parameter $1 is
// kKeptBoardRows. The same text serves both backends.
const char* keptRunLogsLowestFirst();
}  // namespace detail

// Opens the store that `location` names: "sqlite:PATH", a plain file path, or a
// "postgresql://..." (or "postgres://...") connection address. Creates or migrates the schema.
// Nothing, with `error` set, when it cannot be opened.
std::unique_ptr<ScoreStore> openScoreStore(std::string_view location, std::string& error);
std::unique_ptr<ScoreStore> openScoreStore(std::string_view location, std::string& error,
                                           const StoreOptions& options);

}  // namespace scores
