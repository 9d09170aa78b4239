#pragma once
// The embedded store: one SQLite file in WAL mode with synchronous FULL, so a committed run
// survives a crash or a power cut; inserts are grouped into shared commits (GroupCommit.h).
// One service process per file: the leaderboard cache follows this process's own inserts.
#include <atomic>
#include <memory>
#include <mutex>
#include <string>

#include "GroupCommit.h"
#include "ScoreStore.h"

struct sqlite3;

namespace scores {

class SqliteScoreStore final : public ScoreStore {
  public:
    // Opens (creating and migrating) the file; throws std::runtime_error when it cannot.
    explicit SqliteScoreStore(const std::string& path);
    ~SqliteScoreStore() override;

    void insert(Run run, InsertDone done) override;
    std::vector<BoardRow> top(std::size_t limit) override;
    std::optional<std::vector<BoardRow>> around(std::string_view name, std::size_t limit) override;
    std::vector<BoardRow> topVerified(std::size_t limit) override;
    std::optional<std::vector<BoardRow>> aroundVerified(std::string_view name, std::size_t limit) override;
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

  private:
    std::vector<InsertOutcome> commit(const std::vector<Run>& runs);
    // Rows of the board of every run's best or of verified runs' best.
    std::vector<BoardRow> rows(std::size_t offset, std::size_t limit, bool verified);
    std::vector<BoardRow> board(std::size_t limit, bool verified);
    std::optional<std::vector<BoardRow>> window(std::string_view name, std::size_t limit, bool verified);

    sqlite3* writer_ = nullptr;  // used only by the group commit's thread (and the constructor)
    std::mutex readMutex_;
    sqlite3* reader_ = nullptr;
    // Verdicts are written on a connection of their own, beside the group commit's.
    std::mutex verdictMutex_;
    sqlite3* verdictWriter_ = nullptr;
    std::atomic<std::uint64_t> revision_{1};
    std::unique_ptr<GroupCommit> group_;
};

}  // namespace scores
