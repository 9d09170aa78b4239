#pragma once
// Event<Args...>: a typed multicast event.
//
//   ev.subscribe(this, &WorldManager::OnCoinCollectedHandler);
//   ev.unsubscribe(this, &WorldManager::OnCoinCollectedHandler);
//   ev.raise();
//
// - Subscribing the same handler twice calls it twice; unsubscribing removes one subscription;
//   removing a handler that is not subscribed does nothing; raising with no subscriber does nothing.
// - A raise calls the subscribers of the moment it began (a snapshot), so handlers may subscribe and
//   unsubscribe during it.
// - A handler whose target owns a lifetime (components, scene objects) is never called after the
//   target has been destroyed, whether or not it unsubscribed.
// - Subscribe, unsubscribe and raise may happen on different threads: the list is guarded by a lock
//   and handlers are called outside it.
#include <array>
#include <cstring>
#include <functional>
#include <memory>
#include <mutex>
#include <type_traits>
#include <utility>
#include <vector>

namespace engine {

namespace detail {
template <class T>
concept HasLifetime = requires(const T& t) {
    t.lifetime().weak();
};
}  // namespace detail

template <class... Args>
class Event {
  public:
    using Function = std::function<void(Args...)>;

    template <class T, class Method>
    requires std::is_member_function_pointer_v<Method>
    void subscribe(T* target, Method method) {
        Handler h = makeHandler(target, method);
        std::lock_guard lock(mutex_);
        auto next = std::make_shared<List>(handlers_ ? *handlers_ : List{});
        next->push_back(std::move(h));
        handlers_ = std::move(next);
    }

    template <class T, class Method>
    requires std::is_member_function_pointer_v<Method>
    void unsubscribe(T* target, Method method) {
        Key key = makeKey(target, method);
        std::lock_guard lock(mutex_);
        if (!handlers_) return;
        // Remove the latest matching subscription, as multicast delegates do.
        for (auto i = handlers_->size(); i-- > 0;) {
            if ((*handlers_)[i].key == key) {
                auto next = std::make_shared<List>(*handlers_);
                next->erase(next->begin() + static_cast<std::ptrdiff_t>(i));
                handlers_ = std::move(next);
                return;
            }
        }
    }

    // A free function or lambda, identified by a caller-chosen tag for unsubscribing.
    void subscribe(const void* tag, Function fn) {
        std::lock_guard lock(mutex_);
        auto next = std::make_shared<List>(handlers_ ? *handlers_ : List{});
        next->push_back(Handler{Key{tag, {}}, std::move(fn), {}, false});
        handlers_ = std::move(next);
    }
    void unsubscribe(const void* tag) {
        std::lock_guard lock(mutex_);
        if (!handlers_) return;
        for (auto i = handlers_->size(); i-- > 0;) {
            if ((*handlers_)[i].key == Key{tag, {}}) {
                auto next = std::make_shared<List>(*handlers_);
                next->erase(next->begin() + static_cast<std::ptrdiff_t>(i));
                handlers_ = std::move(next);
                return;
            }
        }
    }

    void raise(Args... args) const {
        std::shared_ptr<const List> snapshot;
        {
            std::lock_guard lock(mutex_);
            snapshot = handlers_;
        }
        if (!snapshot) return;
        for (const Handler& h : *snapshot) {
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
        std::lock_guard lock(mutex_);
        return handlers_ ? handlers_->size() : 0;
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
    };
    using List = std::vector<Handler>;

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

    mutable std::mutex mutex_;
    std::shared_ptr<const List> handlers_;
};

}  // namespace engine
