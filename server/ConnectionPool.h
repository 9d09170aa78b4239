#pragma once
// A few open database connections that reading threads take turns on: a read leases one for its
// statements and gives it back at the end, so that reads on several threads run side by side
// instead of queueing behind one connection's lock.
#include <condition_variable>
#include <mutex>
#include <stdexcept>
#include <vector>

#include "ScoreStore.h"

namespace scores {

template <typename Connection>
class ConnectionPool {
  public:
    // One connection, for the time of a read.
    class Lease {
      public:
        Lease(ConnectionPool& pool, Connection* connection) : pool_(&pool), connection_(connection) {}
        ~Lease() {
            if (pool_) pool_->giveBack(connection_);
        }
        Lease(Lease&& other) noexcept : pool_(other.pool_), connection_(other.connection_) {
            other.pool_ = nullptr;
        }
        Lease(const Lease&) = delete;
        Lease& operator=(const Lease&) = delete;
        Lease& operator=(Lease&&) = delete;
        Connection* get() const { return connection_; }
        operator Connection*() const { return connection_; }
        Connection* operator->() const { return connection_; }

      private:
        ConnectionPool* pool_;
        Connection* connection_;
    };

    // Adds an open connection (while the store opens).
    void add(Connection* connection) {
        std::lock_guard lock(mutex_);
        all_.push_back(connection);
        free_.push_back(connection);
    }

    // Waits for a free connection. Throws when the pool is closed, or when the read deadline of
    // this thread (ReadDeadline) passes before one comes free.
    Lease lease() {
        std::unique_lock lock(mutex_);
        const auto ready = [this] { return closed_ || !free_.empty(); };
        if (const auto deadline = ReadDeadline::current()) {
            if (!returned_.wait_until(lock, *deadline, ready))
                throw std::runtime_error("no reader connection came free within the read's time");
        } else {
            returned_.wait(lock, ready);
        }
        if (closed_) throw std::runtime_error("the store is closed");
        Connection* connection = free_.back();
        free_.pop_back();
        return Lease(*this, connection);
    }

    // Refuses later leases, waits for the leased connections to come back and hands every one to
    // `closeOne`.
    template <typename Close>
    void close(Close closeOne) {
        std::unique_lock lock(mutex_);
        closed_ = true;
        returned_.notify_all();
        returned_.wait(lock, [this] { return free_.size() == all_.size(); });
        for (Connection* connection : all_)
            closeOne(connection);
        all_.clear();
        free_.clear();
    }

  private:
    void giveBack(Connection* connection) {
        std::lock_guard lock(mutex_);
        free_.push_back(connection);
        returned_.notify_all();
    }

    std::mutex mutex_;
    std::condition_variable returned_;
    std::vector<Connection*> all_;
    std::vector<Connection*> free_;
    bool closed_ = false;
};

}  // namespace scores
