#pragma once
// Run logs that could not be sent to the score service yet, kept to be sent again at the next
// start: a store of their own (not the score slots), bounded, oldest dropped first. The engine
// holds one (Engine::runLogOutbox()); platform/runs keeps them as files in the data folder, and
// without one set they are kept in memory for the session.
#include <algorithm>
#include <cstddef>
#include <mutex>
#include <string>
#include <vector>

#include "engine/Services.h"

namespace engine {

// One log and the run it belongs to, as the run-log request names it.
struct PendingRunLog {
    std::string gameId;     // 64 lowercase hexadecimal digits
    std::string startedAt;  // "yyyy-MM-ddTHH:mm:ss"
    std::string endedAt;
    std::string bytes;

    bool sameRun(const PendingRunLog& other) const {
        return gameId == other.gameId && startedAt == other.startedAt && endedAt == other.endedAt;
    }
};

class RunLogOutbox {
  public:
    virtual ~RunLogOutbox() = default;
    // Keeps a log (replacing one of the same run); when full, the oldest goes. False when it could
    // not be kept.
    virtual bool keep(const PendingRunLog& log) = 0;
    // The kept logs, oldest first.
    virtual std::vector<PendingRunLog> all() const = 0;
    // Removes the kept log of that run, if any.
    virtual void remove(const PendingRunLog& log) = 0;
};

// Logs kept in memory, for a session without a data folder.
class MemoryRunLogOutbox final : public RunLogOutbox {
  public:
    explicit MemoryRunLogOutbox(std::size_t capacity = 20) : capacity_(capacity) {}
    bool keep(const PendingRunLog& log) override {
        std::lock_guard lock(mutex_);
        if (capacity_ == 0) return false;
        removeLocked(log);
        if (logs_.size() >= capacity_) logs_.erase(logs_.begin());
        logs_.push_back(log);
        return true;
    }
    std::vector<PendingRunLog> all() const override {
        std::lock_guard lock(mutex_);
        return logs_;
    }
    void remove(const PendingRunLog& log) override {
        std::lock_guard lock(mutex_);
        removeLocked(log);
    }

  private:
    void removeLocked(const PendingRunLog& log) {
        logs_.erase(std::remove_if(logs_.begin(), logs_.end(),
                                   [&](const PendingRunLog& l) { return l.sameRun(log); }),
                    logs_.end());
    }
    std::size_t capacity_;
    mutable std::mutex mutex_;
    std::vector<PendingRunLog> logs_;
};

// Without an outbox set, run logs wait in memory.
template <>
struct ServiceDefault<RunLogOutbox> {
    static std::shared_ptr<RunLogOutbox> make() { return std::make_shared<MemoryRunLogOutbox>(); }
};

}  // namespace engine
