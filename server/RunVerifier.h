#pragma once
// The pool that verifies run logs: a bounded queue of received logs and a fixed number of worker
// threads, each replaying one log at a time with the game's own engine and scenes
// (runs::verify) and writing the verdict into the store. Request handlers only queue: a full
// queue is refused at once, and no request waits for a replay.
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

#include "Metrics.h"
#include "RunVerify.h"
#include "ScoreStore.h"
#include "engine/Settings.h"

namespace scores {

struct VerifierConfig {
    int workers = 1;              // threads replaying logs
    std::size_t maxQueued = 256;  // logs waiting beyond those being replayed
    runs::VerifyLimits limits;    // size limit and time budget of one log
    engine::Settings game;        // the settings of the game version this service carries
    std::function<void(const std::string&)> errorLog;
    RunLogBound keep{};  // verified runs' logs kept for watching
};

class RunVerifier {
  public:
    RunVerifier(VerifierConfig config, ScoreStore& store, Metrics& metrics);
    ~RunVerifier();
    RunVerifier(const RunVerifier&) = delete;
    RunVerifier& operator=(const RunVerifier&) = delete;

    // Queues the log of a stored run. False when the queue is full (or the pool has stopped).
    // A run whose log is already waiting or being replayed is not queued again (true).
    bool submit(const Run& run, std::string log);
    // Whether the run's log is waiting or being replayed here.
    bool pending(const RunKey& key) const;
    // Logs waiting or being replayed.
    std::size_t pendingCount() const;
    // Verifies every queued log, then stops the workers; later submissions are refused.
    void stop();

  private:
    struct Job {
        Run run;
        std::string log;
    };
    using Key = std::tuple<std::string, std::string, std::string>;
    void work();
    void verifyOne(const Job& job);

    VerifierConfig config_;
    ScoreStore& store_;
    Metrics& metrics_;
    mutable std::mutex mutex_;
    std::condition_variable wake_;
    std::deque<Job> queue_;
    std::set<Key> pending_;
    bool stopping_ = false;
    std::vector<std::thread> threads_;
};

}  // namespace scores
