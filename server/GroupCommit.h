#pragma once
// Group commit: inserts queue up while the previous batch commits, and the next batch takes all of
// them (up to a bound) into one transaction, so that many concurrent inserts share one flush to
// disk. Each insert's callback runs only after its batch's commit returned.
#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "ScoreStore.h"

namespace scores {

class GroupCommit {
  public:
    // Stores one batch in one transaction and says what became of each run, in order; throws (with
    // nothing stored) when the transaction fails.
    using Commit = std::function<std::vector<InsertOutcome>(const std::vector<Run>& runs)>;

    GroupCommit(Commit commit, std::size_t maxBatch);
    ~GroupCommit();

    void submit(Run run, ScoreStore::InsertDone done);
    // Commits what is queued, then stops the writer thread; later submissions fail at once.
    void close();

  private:
    void loop();

    Commit commit_;
    std::size_t maxBatch_;
    std::mutex mutex_;
    std::condition_variable wake_;
    std::deque<std::pair<Run, ScoreStore::InsertDone>> queue_;
    bool closing_ = false;
    std::thread thread_;
};

}  // namespace scores
