/*
 * Queues submitted runs under a mutex for one writer thread, which takes them in batches and calls
 * commit_ and the callbacks with the lock released, so submitting goes on during a commit. Closing
 * sets a flag, and the thread leaves only once the queue is empty.
 */
#include "GroupCommit.h"

namespace scores {

// thread_ is declared last, so the queue, mutex and flag exist before loop() touches them.
GroupCommit::GroupCommit(Commit commit, std::size_t maxBatch)
    : commit_(std::move(commit)), maxBatch_(maxBatch), thread_([this] { loop(); }) {}

GroupCommit::~GroupCommit() {
    close();
}

void GroupCommit::submit(Run run, ScoreStore::InsertDone done) {
    {
        std::lock_guard lock(mutex_);
        if (!closing_) {
            queue_.emplace_back(std::move(run), std::move(done));
            wake_.notify_one();
            return;
        }
    }
    done(InsertOutcome::Failed, "the store is closed");
}

void GroupCommit::close() {
    {
        std::lock_guard lock(mutex_);
        closing_ = true;
        wake_.notify_one();
    }
    // Joined outside the lock, which loop() needs to drain the queue; joinable() lets the
    // destructor follow an explicit close().
    if (thread_.joinable()) thread_.join();
}

void GroupCommit::loop() {
    std::vector<Run> runs;
    std::vector<ScoreStore::InsertDone> dones;
    while (true) {
        {
            std::unique_lock lock(mutex_);
            wake_.wait(lock, [this] { return closing_ || !queue_.empty(); });
            if (queue_.empty()) return;  // closing, and everything committed
            while (!queue_.empty() && runs.size() < maxBatch_) {
                runs.push_back(std::move(queue_.front().first));
                dones.push_back(std::move(queue_.front().second));
                queue_.pop_front();
            }
        }
        // Stays empty when commit_ throws, which makes each callback below report Failed with the
        // exception's text.
        std::vector<InsertOutcome> outcomes;
        std::string error;
        try {
            outcomes = commit_(runs);
        } catch (const std::exception& e) {
            error = e.what();
        }
        for (std::size_t i = 0; i < dones.size(); ++i)
            dones[i](outcomes.empty() ? InsertOutcome::Failed : outcomes[i], error);
        runs.clear();
        dones.clear();
    }
}

}  // namespace scores
