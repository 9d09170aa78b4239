#pragma once
// The shared store: a PostgreSQL database (libpq) that several service instances use at once and
// that thereby serves one leaderboard. Inserts are grouped into shared commits (GroupCommit.h); the
// unique key on (game id, start, end) makes a resend that reaches two instances at once count once.
// Instances tell each other about new runs with a notification, so that each one's leaderboard
// cache follows the others' inserts.
//
// Each instance keeps the boards' places in memory (RankIndex.h), read from the database at start.
// Every change of a board row is written, in the transaction that makes it, to a log of changes
// (board_changes) with that transaction's id; the writers of all instances commit side by side,
// and each instance follows the log by snapshot (PostgresScoreStore.cpp, before rebuild) after
// its own commits, on every notification and at least twice a second, so all instances' places
// agree within a second of a write.
#include <array>
#include <atomic>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <unordered_set>

#include "ConnectionPool.h"
#include "GroupCommit.h"
#include "RankIndex.h"
#include "ScoreStore.h"
#include "StoreSeed.h"

struct pg_conn;

namespace scores {

class PostgresScoreStore final : public ScoreStore {
  public:
    // Connects (creating and migrating the schema); throws std::runtime_error when it cannot.
    explicit PostgresScoreStore(std::string conninfo, StoreOptions options = {});
    ~PostgresScoreStore() override;

    void insert(Run run, InsertDone done) override;
    std::vector<BoardRow> top(std::size_t limit) override;
    std::optional<std::vector<BoardRow>> around(std::string_view name, std::size_t limit) override;
    std::vector<BoardRow> topVerified(std::size_t limit) override;
    std::optional<std::vector<BoardRow>> aroundVerified(std::string_view name, std::size_t limit) override;
    std::vector<BoardRow> topOf(bool verified, Period period, std::size_t limit) override;
    std::optional<std::vector<BoardRow>> aroundOf(bool verified, Period period, std::string_view name,
                                                  std::size_t limit) override;
    std::optional<StoredVerification> find(const RunKey& key) override;
    void setVerification(const RunKey& key, std::string_view status, std::string_view reason) override;
    bool keepRunLog(const RunKey& key, std::string_view version, std::string_view bytes,
                    const RunLogBound& bound) override;
    std::optional<KeptRunLog> keptRunLog(const RunKey& key) override;
    std::vector<std::pair<std::int64_t, KeptRunLogRef>> keptRunLogsOf(
        const std::vector<std::int64_t>& runIds) override;
    std::pair<std::int64_t, std::int64_t> keptRunLogTotals() override;
    std::int64_t storedRuns() override;
    std::uint64_t revision() override;
    void close() override;

    // Writes seeded runs (StoreSeed.h) into the empty database at `conninfo`.
    static void seed(const std::string& conninfo, const std::vector<SeedRun>& runs);

  private:
    // A reader connection and the statement time limit last set on it (0: none).
    struct Reader {
        pg_conn* connection = nullptr;
        long long timeoutMs = 0;
    };
    // A reader connection, usable, with a statement time limit of what is left of this thread's
    // read deadline (none without one).
    ConnectionPool<Reader>::Lease leaseReader();
    std::vector<InsertOutcome> commit(const std::vector<Run>& runs);
    void prune();
    void fillPeriods();  // in the migration to the boards by period
    // Reads the boards' places anew (with followMutex_ held, or before other threads run).
    void rebuild();
    // Applies the logged changes after the last one applied; the Quietly form leaves errors for
    // the next try.
    void catchUp();
    // Where the follower's snapshot stands (in the follower's transaction).
    struct Followed {
        std::uint64_t xmin = 0;
        std::int64_t prunes = 0;
        std::uint64_t prunedXid = 0;
        std::int64_t runs = 0;
    };
    Followed followedNow();
    void catchUpQuietly();
    void listen();

    std::string conninfo_;
    StoreOptions options_;
    BoardRanks ranks_;
    std::mutex followMutex_;
    pg_conn* follower_ = nullptr;  // reads the log of changes
    // What the follower has applied (PostgresScoreStore.cpp, before rebuild); with followMutex_.
    std::uint64_t horizon_ = 0;
    std::unordered_set<std::uint64_t> applied_;
    std::int64_t prunesSeen_ = 0;
    std::atomic<std::int64_t> storedRuns_{0};
    std::array<std::string, 4> cleaned_;  // per period: the one whose older rows were dropped (writer)
    std::uint64_t commits_ = 0;           // writer only
    pg_conn* writer_ = nullptr;           // the group commit's thread only
    // Reads (and verdicts) run side by side, each on a connection of its own.
    ConnectionPool<Reader> readers_;
    std::vector<Reader> readerSlots_;
    std::atomic<std::uint64_t> revision_{1};
    std::atomic<bool> listening_{false};
    int wakePipe_[2] = {-1, -1};
    std::thread listener_;
    std::unique_ptr<GroupCommit> group_;
};

}  // namespace scores
