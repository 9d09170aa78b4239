#pragma once
// The shared store: a PostgreSQL database (libpq) that several service instances use at once and
// that thereby serves one leaderboard. Inserts are grouped into shared commits (GroupCommit.h); the
// unique key on (game id, start, end) makes a resend that reaches two instances at once count once.
// Instances tell each other about new runs with a notification, so that each one's leaderboard
// cache follows the others' inserts.
#include <atomic>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "GroupCommit.h"
#include "ScoreStore.h"

struct pg_conn;

namespace scores {

class PostgresScoreStore final : public ScoreStore {
  public:
    // Connects (creating and migrating the schema); throws std::runtime_error when it cannot.
    explicit PostgresScoreStore(std::string conninfo);
    ~PostgresScoreStore() override;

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
    std::uint64_t revision() override;
    void close() override;

  private:
    std::vector<InsertOutcome> commit(const std::vector<Run>& runs);
    // The board of every run's best or of verified runs' best.
    std::vector<BoardRow> board(std::size_t limit, bool verified);
    std::optional<std::vector<BoardRow>> window(std::string_view name, std::size_t limit, bool verified);
    void listen();

    std::string conninfo_;
    pg_conn* writer_ = nullptr;  // the group commit's thread only
    std::mutex readMutex_;
    pg_conn* reader_ = nullptr;
    std::atomic<std::uint64_t> revision_{1};
    std::atomic<bool> listening_{false};
    int wakePipe_[2] = {-1, -1};
    std::thread listener_;
    std::unique_ptr<GroupCommit> group_;
};

}  // namespace scores
