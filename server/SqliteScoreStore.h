#pragma once
// The embedded store: one SQLite file in WAL mode with synchronous FULL, so a committed run
// survives a crash or a power cut; inserts are grouped into shared commits (GroupCommit.h).
// One service process per file: the leaderboard cache and the boards' places in memory
// (RankIndex.h, read from the file at start) follow this process's own inserts and verdicts.
#include <array>
#include <atomic>
#include <memory>
#include <mutex>
#include <string>

#include "ConnectionPool.h"
#include "GroupCommit.h"
#include "RankIndex.h"
#include "ScoreStore.h"
#include "StoreSeed.h"

struct sqlite3;

namespace scores {

class SqliteScoreStore final : public ScoreStore {
  public:
    // Opens (creating and migrating) the file; throws std::runtime_error when it cannot.
    explicit SqliteScoreStore(const std::string& path, StoreOptions options = {});
    ~SqliteScoreStore() override;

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
    std::uint64_t revision() override { return revision_.load(); }
    void close() override;

    // The schema version this build writes.
    static int schemaVersion();
    // Writes seeded runs (StoreSeed.h) into the empty store at `path`.
    static void seed(const std::string& path, const std::vector<SeedRun>& runs);

  private:
    std::vector<InsertOutcome> commit(const std::vector<Run>& runs);
    // Up to `limit` rows of a board (of the period starting on `start`), from the row of key
    // `first` on (from the top without one); the first one has the place `firstRanking`.
    std::vector<BoardRow> rowsFrom(sqlite3* reader, std::size_t board, const std::string& start,
                                   std::optional<RankKey> first, std::size_t limit,
                                   std::int64_t firstRanking);
    void fillPeriods();  // in the migration to the boards by period
    void loadRanks();    // the boards' places, from the file

    StoreOptions options_;
    BoardRanks ranks_;
    std::array<std::string, 4> cleaned_;  // per period: the one whose older rows were dropped (writer)

    sqlite3* writer_ = nullptr;  // used only by the group commit's thread (and the constructor)
    // Reads run side by side, each on a connection of its own (WAL mode lets them read while the
    // writer commits).
    ConnectionPool<sqlite3> readers_;
    // Verdicts are written on a connection of their own, beside the group commit's.
    std::mutex verdictMutex_;
    sqlite3* verdictWriter_ = nullptr;
    std::atomic<std::uint64_t> revision_{1};
    std::atomic<std::int64_t> storedRuns_{0};  // the counters row, as the commits leave it
    std::unique_ptr<GroupCommit> group_;
};

}  // namespace scores
