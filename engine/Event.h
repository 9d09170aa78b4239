#pragma once
// Event<Args...>: a typed multicast event, and the Connection that a subscription gives.
//
//   engine::Connection coin_ = ev.subscribe(this, &WorldManager::OnCoinCollectedHandler);
//   coin_.disconnect();   // or let it go: a connection ends when it is destroyed
//   ev.raise();
//
// - Subscribing gives a Connection: move-only, held by the subscription's owner (a member of the
//   component, panel or scene that subscribed), and ended by disconnect(), by being reset to an
//   empty Connection, or by its destruction, so that no subscription outlives its owner. Once a
//   connection has ended its handler is never called again, also not by a raise already under way.
// - A connection released (release()) leaves the subscription in place: it then ends by
//   unsubscribe (by target and method, or by tag) or with its target's lifetime. Unsubscribing
//   removes the latest matching subscription; removing one that is not there does nothing.
// - Subscribing the same handler twice calls it twice; raising with no subscriber does nothing.
// - A raise calls the subscribers of the moment it began (a snapshot), so handlers may subscribe and
//   unsubscribe during it; a subscription unsubscribed by key during a raise is still called by it.
// - A handler whose target owns a lifetime (components, scene objects) is never called after the
//   target has been destroyed, whether or not it unsubscribed.
// - Subscribe, unsubscribe, disconnect and raise may happen on different threads: the list is
//   guarded by a lock and handlers are called outside it. A handler that runs on another thread is
//   kept from outliving its target by the target's lifetime (Ref.h), which waits for such calls.
#include <array>
#include <atomic>
#include <cstdint>
#include <cstring>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <type_traits>
#include <utility>
#include <vector>

namespace engine {

namespace detail {
template <class T>
concept HasLifetime = requires(const T& t) {
    t.lifetime().weak();
};

// What a connection reaches of its event: the list, to take its subscription out of it.
class SubscriptionList {
  public:
    virtual ~SubscriptionList() = default;
    virtual void remove(std::uint64_t id) = 0;
};

// One subscription's state, shared by the event's list and the connection: whether it is still
// connected, and how many calls of its handler are running now (on any thread).
struct HandlerState {
    std::atomic<bool> live{true};
    std::atomic<int> calls{0};
};

// The handler calls running on this thread, innermost last.
inline thread_local std::vector<const HandlerState*> tRunningHandlers;

// Counts a call of the handler while it runs, so that a disconnect on another thread waits for it.
class HandlerCall {
  public:
    explicit HandlerCall(HandlerState& state) : state_(state) {
        state_.calls.fetch_add(1, std::memory_order_seq_cst);
        tRunningHandlers.push_back(&state_);
    }
    ~HandlerCall() {
        tRunningHandlers.pop_back();
        state_.calls.fetch_sub(1, std::memory_order_seq_cst);
    }
    HandlerCall(const HandlerCall&) = delete;
    HandlerCall& operator=(const HandlerCall&) = delete;

  private:
    HandlerState& state_;
};
}  // namespace detail

class [[nodiscard]] Connection {
  public:
    Connection() = default;
    Connection(Connection&& other) noexcept { *this = std::move(other); }
    Connection& operator=(Connection&& other) noexcept {
        if (this != &other) {
            disconnect();
            list_ = std::move(other.list_);
            live_ = std::move(other.live_);
            id_ = std::exchange(other.id_, 0);
        }
        return *this;
    }
    Connection(const Connection&) = delete;
    Connection& operator=(const Connection&) = delete;
    ~Connection() { disconnect(); }

    // Ends the subscription: its handler is not called again, not even by a raise under way, and
    // a call running on another thread has returned when this returns (one running on this thread,
    // the caller's own, goes on).
    void disconnect() {
        if (!live_) return;
        live_->live.store(false, std::memory_order_seq_cst);
        if (auto list = list_.lock()) list->remove(id_);
        int own = 0;
        for (const detail::HandlerState* running : detail::tRunningHandlers)
            own += running == live_.get() ? 1 : 0;
        while (live_->calls.load(std::memory_order_seq_cst) > own)
            std::this_thread::yield();
        list_.reset();
        live_.reset();
    }
    // Leaves the subscription in place without this connection (see the top of this file).
    void release() {
        list_.reset();
        live_.reset();
    }
    // Subscribed through this connection, and the event still exists.
    bool connected() const {
        return live_ && !list_.expired() && live_->live.load(std::memory_order_acquire);
    }

  private:
    template <class... A>
    friend class Event;
    Connection(std::weak_ptr<detail::SubscriptionList> list, std::shared_ptr<detail::HandlerState> live,
               std::uint64_t id)
        : list_(std::move(list)), live_(std::move(live)), id_(id) {}
    std::weak_ptr<detail::SubscriptionList> list_;
    std::shared_ptr<detail::HandlerState> live_;
    std::uint64_t id_ = 0;
};

template <class... Args>
class Event {
  public:
    using Function = std::function<void(Args...)>;

    Event() = default;
    Event(const Event&) = delete;
    Event& operator=(const Event&) = delete;

    template <class T, class Method>
    requires std::is_member_function_pointer_v<Method> Connection subscribe(T* target, Method method) {
        return connect(makeHandler(target, method));
    }

    template <class T, class Method>
    requires std::is_member_function_pointer_v<Method>
    void unsubscribe(T* target, Method method) { core_->removeKey(makeKey(target, method)); }

    // A free function or lambda, identified by a caller-chosen tag for unsubscribing.
    Connection subscribe(const void* tag, Function fn) {
        Handler h;
        h.key = Key{tag, {}};
        h.fn = std::move(fn);
        return connect(std::move(h));
    }
    void unsubscribe(const void* tag) { core_->removeKey(Key{tag, {}}); }

    void raise(Args... args) const {
        std::shared_ptr<const List> snapshot;
        {
            std::lock_guard lock(core_->mutex);
            snapshot = core_->handlers;
        }
        if (!snapshot) return;
        for (const Handler& h : *snapshot) {
            // Counted before the check, so that a disconnect either stops the call or waits for it.
            detail::HandlerCall call(*h.live);
            // Ended by its connection since the raise began.
            if (!h.live->live.load(std::memory_order_seq_cst)) continue;
            if (h.guarded) {
                auto alive = h.life.lock();
                if (!alive) continue;
                h.fn(args...);
            } else {
                h.fn(args...);
            }
        }
    }

    std::size_t subscriberCount() const {
        std::lock_guard lock(core_->mutex);
        return core_->handlers ? core_->handlers->size() : 0;
    }

  private:
    struct Key {
        const void* target = nullptr;
        std::array<unsigned char, 2 * sizeof(void*)> method{};
        bool operator==(const Key&) const = default;
    };
    struct Handler {
        Key key;
        Function fn;
        std::weak_ptr<const int> life;
        bool guarded = false;
        std::uint64_t id = 0;
        std::shared_ptr<detail::HandlerState> live;
    };
    using List = std::vector<Handler>;

    // The list, shared with the connections (weakly): a connection that outlives its event finds
    // nothing to remove.
    struct Core final : detail::SubscriptionList {
        mutable std::mutex mutex;
        std::shared_ptr<const List> handlers;
        std::uint64_t lastId = 0;

        std::uint64_t add(Handler h) {
            std::lock_guard lock(mutex);
            h.id = ++lastId;
            const std::uint64_t id = h.id;
            auto next = std::make_shared<List>(handlers ? *handlers : List{});
            next->push_back(std::move(h));
            handlers = std::move(next);
            return id;
        }
        // Removes the latest matching subscription, as multicast delegates do.
        void removeKey(const Key& key) {
            std::lock_guard lock(mutex);
            if (!handlers) return;
            for (auto i = handlers->size(); i-- > 0;)
                if ((*handlers)[i].key == key) return eraseAt(i);
        }
        void remove(std::uint64_t id) override {
            std::lock_guard lock(mutex);
            if (!handlers) return;
            for (auto i = handlers->size(); i-- > 0;)
                if ((*handlers)[i].id == id) return eraseAt(i);
        }
        void eraseAt(std::size_t i) {
            auto next = std::make_shared<List>(*handlers);
            next->erase(next->begin() + static_cast<std::ptrdiff_t>(i));
            handlers = std::move(next);
        }
    };

    Connection connect(Handler h) {
        auto live = std::make_shared<detail::HandlerState>();
        h.live = live;
        const std::uint64_t id = core_->add(std::move(h));
        return Connection(std::weak_ptr<detail::SubscriptionList>(core_), std::move(live), id);
    }

    template <class T, class Method>
    static Key makeKey(T* target, Method method) {
        static_assert(std::is_member_function_pointer_v<Method>);
        static_assert(sizeof(Method) <= sizeof(Key::method));
        Key key;
        key.target = target;
        std::memcpy(key.method.data(), &method, sizeof(Method));
        return key;
    }

    template <class T, class Method>
    static Handler makeHandler(T* target, Method method) {
        Handler h;
        h.key = makeKey(target, method);
        h.fn = [target, method](Args... args) { (target->*method)(args...); };
        if constexpr (detail::HasLifetime<T>) {
            h.life = target->lifetime().weak();
            h.guarded = true;
        }
        return h;
    }

    std::shared_ptr<Core> core_ = std::make_shared<Core>();
};

}  // namespace engine
