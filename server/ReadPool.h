#pragma once
// The threads on which requests read the store. The listener's threads never wait for the store:
// a request that needs a read is queued here, and its answer comes back through its callback.
// The queue is bounded and every read has a time budget: a request that waited in the queue past
// it, or whose read runs past it, is answered 503 with Retry-After at its deadline, and the store
// is asked to give up the read (ReadDeadline); a late answer is dropped.
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace scores {

struct Response;

struct ReadPoolConfig {
    int threads = 4;
    std::size_t maxQueued = 256;             // reads that may wait for a thread
    std::chrono::milliseconds budget{2000};  // from the request's arrival to its answer
};

class ReadPool {
  public:
    using Work = std::function<Response()>;
    using Done = std::function<void(Response)>;

    explicit ReadPool(ReadPoolConfig config);
    ~ReadPool();
    ReadPool(const ReadPool&) = delete;
    ReadPool& operator=(const ReadPool&) = delete;

    // Runs `work` on a reader thread and gives its answer to `done`, exactly once: the work's
    // answer, or 503 with Retry-After when the queue is full (at once, on this thread) or when the
    // budget runs out first (from the pool's clock thread). `work` may throw: the answer is 503.
    void submit(Work work, Done done);
    // Answers what is still queued with 503, lets the reads in flight end and joins the threads.
    void stop();

    // The answer to a read that could not be served in time.
    static Response overBudget(std::chrono::milliseconds budget);

  private:
    struct Job;
    void serve();
    void watch();

    ReadPoolConfig config_;
    std::mutex mutex_;
    std::condition_variable work_;
    std::condition_variable clock_;
    std::deque<std::shared_ptr<Job>> queue_;
    // Every job not yet answered or past its deadline, in the order of their deadlines (which is
    // the order of submission: the budget is the same for all).
    std::deque<std::shared_ptr<Job>> deadlines_;
    bool stopping_ = false;
    bool finished_ = false;  // stopped, and every reader thread has ended
    std::vector<std::thread> threads_;
    std::thread clockThread_;
};

}  // namespace scores
