#include "RunVerifier.h"

namespace scores {

RunVerifier::RunVerifier(VerifierConfig config, ScoreStore& store, Metrics& metrics)
    : config_(std::move(config)), store_(store), metrics_(metrics) {
    const int n = config_.workers < 1 ? 1 : config_.workers;
    for (int i = 0; i < n; ++i)
        threads_.emplace_back([this] { work(); });
}

RunVerifier::~RunVerifier() {
    stop();
}

// True means the run is queued or already pending, in which case the new log is dropped. False
// means stopping or a full queue. The bound counts waiting jobs only, not those being verified.
bool RunVerifier::submit(const Run& run, std::string log) {
    std::lock_guard lock(mutex_);
    if (stopping_) return false;
    Key key{run.gameId, run.startedAt, run.endedAt};
    if (pending_.count(key)) return true;
    if (queue_.size() >= config_.maxQueued) return false;
    pending_.insert(std::move(key));
    queue_.push_back({run, std::move(log)});
    wake_.notify_one();
    return true;
}

bool RunVerifier::pending(const RunKey& key) const {
    std::lock_guard lock(mutex_);
    return pending_.count({key.gameId, key.startedAt, key.endedAt}) > 0;
}

std::size_t RunVerifier::pendingCount() const {
    std::lock_guard lock(mutex_);
    return pending_.size();
}

void RunVerifier::stop() {
    {
        std::lock_guard lock(mutex_);
        // Set under the mutex, so a worker between checking its condition and going to sleep
        // cannot miss the wake-up.
        stopping_ = true;
    }
    wake_.notify_all();
    for (std::thread& t : threads_)
        if (t.joinable()) t.join();
    threads_.clear();
}

void RunVerifier::work() {
    while (true) {
        Job job;
        {
            std::unique_lock lock(mutex_);
            wake_.wait(lock, [this] { return stopping_ || !queue_.empty(); });
            if (queue_.empty()) return;  // stopping, and everything queued is done
            job = std::move(queue_.front());
            queue_.pop_front();
        }
        verifyOne(job);
        std::lock_guard lock(mutex_);
        // Erased only after verifyOne(), so a resend during the replay is not queued twice.
        pending_.erase({job.run.gameId, job.run.startedAt, job.run.endedAt});
    }
}

void RunVerifier::verifyOne(const Job& job) {
    const auto started = std::chrono::steady_clock::now();
    const runs::StoredRun stored{job.run.score, job.run.gameId, job.run.startedAt, job.run.endedAt};
    runs::Verification v;
    try {
        v = runs::verify(job.log, stored, config_.game, config_.limits);
    } catch (const std::exception& e) {
        // A replay that fails inside proves nothing either way.
        v.verdict = runs::Verdict::Unverified;
        v.reason = std::string("the replay failed: ") + e.what();
    }
    // Wall time of the whole verification: reading, the replay (on a thread of its own) and comparing.
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    try {
        store_.setVerification({job.run.gameId, job.run.startedAt, job.run.endedAt},
                               runs::toString(v.verdict), v.reason);
    } catch (const std::exception& e) {
        if (config_.errorLog)
            config_.errorLog(std::string("store: the verdict could not be kept: ") + e.what());
    }
    // Only a verified log is kept for serving: it plays back exactly to the row's score.
    if (v.verdict == runs::Verdict::Verified && config_.keep.logs > 0) {
        try {
            store_.keepRunLog({job.run.gameId, job.run.startedAt, job.run.endedAt}, config_.game.appVersion,
                              job.log, config_.keep);
        } catch (const std::exception& e) {
            if (config_.errorLog)
                config_.errorLog(std::string("store: the run log could not be kept: ") + e.what());
        }
    }
    metrics_.recordVerification(static_cast<std::size_t>(v.verdict), seconds);
}

}  // namespace scores
