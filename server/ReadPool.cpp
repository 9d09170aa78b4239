#include "ReadPool.h"

#include <atomic>
#include <cmath>
#include <string>

#include "ScoreService.h"
#include "ScoreStore.h"
#include "ServiceText.h"

namespace scores {

struct ReadPool::Job {
    Work work;
    Done done;
    std::chrono::steady_clock::time_point deadline;
    std::atomic<bool> answered{false};

    // The first answer wins; only its caller touches `done` after the exchange.
    void answer(Response response) {
        if (answered.exchange(true)) return;
        Done d = std::move(done);
        d(std::move(response));
    }
};

Response ReadPool::overBudget(std::chrono::milliseconds budget) {
    Response r = detail::jsonError(503, "the store is busy; try again later");
    const auto seconds = static_cast<long long>(std::ceil(static_cast<double>(budget.count()) / 1000.0));
    r.headers.emplace_back("Retry-After", std::to_string(std::max(1LL, seconds)));
    return r;
}

ReadPool::ReadPool(ReadPoolConfig config) : config_(config) {
    for (int i = 0; i < std::max(1, config_.threads); ++i)
        threads_.emplace_back([this] { serve(); });
    clockThread_ = std::thread([this] { watch(); });
}

ReadPool::~ReadPool() {
    stop();
}

void ReadPool::submit(Work work, Done done) {
    auto job = std::make_shared<Job>();
    job->work = std::move(work);
    job->done = std::move(done);
    job->deadline = std::chrono::steady_clock::now() + config_.budget;
    {
        std::lock_guard lock(mutex_);
        if (!stopping_ && queue_.size() < config_.maxQueued) {
            queue_.push_back(job);
            deadlines_.push_back(job);
            work_.notify_one();
            if (deadlines_.size() == 1) clock_.notify_one();
            return;
        }
    }
    job->answer(overBudget(config_.budget));
}

void ReadPool::serve() {
    while (true) {
        std::shared_ptr<Job> job;
        {
            std::unique_lock lock(mutex_);
            work_.wait(lock, [this] { return stopping_ || !queue_.empty(); });
            if (queue_.empty()) return;
            job = std::move(queue_.front());
            queue_.pop_front();
        }
        // One that waited past its deadline has been answered by the clock thread already.
        if (job->answered || std::chrono::steady_clock::now() >= job->deadline) {
            job->work = nullptr;
            job->answer(overBudget(config_.budget));
            continue;
        }
        Response response;
        // The work is let go once done: the job itself may wait in the clock's list until its
        // deadline.
        const Work work = std::move(job->work);
        try {
            const ReadDeadline deadline(job->deadline);
            response = work();
        } catch (const std::exception&) {
            response = std::chrono::steady_clock::now() >= job->deadline
                           ? overBudget(config_.budget)
                           : detail::jsonError(503, "the store is unavailable");
        }
        job->answer(std::move(response));
    }
}

void ReadPool::watch() {
    std::unique_lock lock(mutex_);
    while (true) {
        // Jobs answered already leave the front without waiting for their deadlines.
        while (!deadlines_.empty() && deadlines_.front()->answered)
            deadlines_.pop_front();
        if (finished_) return;
        if (deadlines_.empty()) {
            clock_.wait(lock);
            continue;
        }
        const auto next = deadlines_.front()->deadline;
        if (std::chrono::steady_clock::now() < next) {
            clock_.wait_until(lock, next);
            continue;
        }
        auto due = std::move(deadlines_.front());
        deadlines_.pop_front();
        lock.unlock();
        due->answer(overBudget(config_.budget));
        lock.lock();
    }
}

void ReadPool::stop() {
    std::deque<std::shared_ptr<Job>> left;
    {
        std::lock_guard lock(mutex_);
        if (stopping_) return;
        stopping_ = true;
        left.swap(queue_);
        work_.notify_all();
        clock_.notify_all();
    }
    for (auto& job : left)
        job->answer(overBudget(config_.budget));
    for (auto& t : threads_)
        t.join();
    // Every job has its answer now: the clock has nothing left to watch.
    {
        std::lock_guard lock(mutex_);
        finished_ = true;
        clock_.notify_all();
    }
    clockThread_.join();
}

}  // namespace scores
