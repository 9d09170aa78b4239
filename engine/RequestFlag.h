#pragma once
// A request flag: set by a handler that may run off the frame loop, read and cleared in one atomic
// step by its component's next per-frame update. A request that arrives while the frame takes the
// flag stays set for the next frame.
#include <atomic>

namespace engine {

class RequestFlag {
  public:
    void set() { flag_.store(true, std::memory_order_release); }
    // Returns whether the flag was set and clears it.
    // Polled every frame and almost always clear: a plain read first spares the locked exchange.
    bool take() {
        return flag_.load(std::memory_order_acquire) && flag_.exchange(false, std::memory_order_acq_rel);
    }
    bool peek() const { return flag_.load(std::memory_order_acquire); }

  private:
    std::atomic<bool> flag_{false};
};

}  // namespace engine
