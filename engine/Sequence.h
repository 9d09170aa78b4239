#pragma once
// Timed sequences on C++20 coroutines.
//
//   engine::Sequence WorldManager::StartGame() {
//       co_await engine::seconds(1.5);   // 1.5 s of game time (stands still at time scale 0)
//       ...
//       co_await engine::nextFrame();    // resumes in the next frame
//       co_await engine::until([&] { return request.done(); });
//   }
//   startSequence(StartGame());          // runs at once up to its first wait
//
// A sequence belongs to the component that starts it and ends when that component is destroyed or
// its object is deactivated. A sequence resumes in phase 5 of a frame after the one in which it
// waited, so even a wait of 0 s lasts one frame. Traps: never pass references into a sequence (copy
// the arguments), never make a capturing lambda a coroutine.
#include <coroutine>
#include <exception>
#include <functional>
#include <utility>

namespace engine {

struct SequenceWait {
    enum class Kind { None, Seconds, Frame, Until };
    Kind kind = Kind::None;
    double seconds = 0;
    std::function<bool()> until;
};

class Sequence {
  public:
    struct promise_type {
        SequenceWait wait;
        std::exception_ptr exception;
        Sequence get_return_object() {
            return Sequence(std::coroutine_handle<promise_type>::from_promise(*this));
        }
        std::suspend_always initial_suspend() noexcept { return {}; }
        std::suspend_always final_suspend() noexcept { return {}; }
        void return_void() noexcept {}
        void unhandled_exception() noexcept { exception = std::current_exception(); }
    };
    using Handle = std::coroutine_handle<promise_type>;

    Sequence() = default;
    Sequence(Sequence&& o) noexcept : handle_(std::exchange(o.handle_, {})) {}
    Sequence& operator=(Sequence&& o) noexcept {
        if (this != &o) {
            if (handle_) handle_.destroy();
            handle_ = std::exchange(o.handle_, {});
        }
        return *this;
    }
    Sequence(const Sequence&) = delete;
    Sequence& operator=(const Sequence&) = delete;
    ~Sequence() {
        if (handle_) handle_.destroy();
    }
    // Hands the coroutine over to the scheduler.
    Handle release() { return std::exchange(handle_, {}); }

  private:
    explicit Sequence(Handle h) : handle_(h) {}
    Handle handle_;
};

namespace detail {
struct WaitAwaiter {
    SequenceWait wait;
    bool await_ready() const noexcept { return false; }
    void await_suspend(Sequence::Handle h) { h.promise().wait = std::move(wait); }
    void await_resume() const noexcept {}
};
}  // namespace detail

// Waits this many seconds of game time.
inline detail::WaitAwaiter seconds(double s) {
    return {{SequenceWait::Kind::Seconds, s, {}}};
}
// Waits until the next frame.
inline detail::WaitAwaiter nextFrame() {
    return {{SequenceWait::Kind::Frame, 0, {}}};
}
// Waits until the condition holds (tested once a frame, from the next frame on).
inline detail::WaitAwaiter until(std::function<bool()> condition) {
    return {{SequenceWait::Kind::Until, 0, std::move(condition)}};
}

}  // namespace engine
